# A mail server for one test run: takes SMTP on 127.0.0.1 and files each
# message it receives, as the bytes it received, under
#   INBOX/<domain of the first recipient>/<n>.eml
# (tests keep apart by sending to domains of their own), written whole
# under a temporary name, then renamed.
#   python3 smtp_server.py INBOX PORTFILE
# writes the port it listens on to PORTFILE once it listens.
import asyncio
import os
import re
import signal
import sys

from aiosmtpd.smtp import SMTP

inbox, port_file = sys.argv[1], sys.argv[2]
count = 0


class Filer:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        domain = envelope.rcpt_tos[0].rsplit('@', 1)[-1].lower() if envelope.rcpt_tos else 'none'
        domain = re.sub(r'[^a-z0-9.-]', '_', domain).lstrip('.') or 'none'
        folder = os.path.join(inbox, domain)
        os.makedirs(folder, exist_ok=True)
        name = os.path.join(folder, '%06d.eml' % count)
        with open(name + '.part', 'wb') as f:
            f.write(envelope.original_content)
        with open(name + '.rcpt', 'w') as f:
            f.write('\n'.join(envelope.rcpt_tos) + '\n')
        os.rename(name + '.part', name)
        return '250 OK'


async def main():
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, stop.set_result, None)
    handler = Filer()
    server = await loop.create_server(
        lambda: SMTP(handler, enable_SMTPUTF8=True, decode_data=False), host='127.0.0.1', port=0)
    port = server.sockets[0].getsockname()[1]
    with open(port_file + '.part', 'w') as f:
        f.write('%d\n' % port)
    os.rename(port_file + '.part', port_file)
    await stop
    server.close()


asyncio.run(main())
