#!/usr/bin/python3
# A Xandikos server for one test run, on 127.0.0.1 and a free port, that asks
# for a user name and password (Basic), as a provider's server does:
#   xandikos_server.py ROOT USER PASSWORD PORTFILE
# The port is written to PORTFILE once the server listens.
import asyncio, base64, logging, os, sys

from aiohttp import web
from xandikos.web import XandikosApp, XandikosBackend

root, user, password, port_file = sys.argv[1:5]
logging.basicConfig(level=logging.WARNING)
principal = "/%s/" % user
backend = XandikosBackend(root)
backend._mark_as_principal(principal)
os.makedirs(root, exist_ok=True)
backend.create_principal(principal, create_defaults=True)
dav = XandikosApp(backend, current_user_principal=principal, strict=True)
expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


async def handler(request):
    if request.headers.get("Authorization") != expected:
        return web.Response(status=401, headers={"WWW-Authenticate": 'Basic realm="test"'})
    if request.path in ("/.well-known/carddav", "/.well-known/caldav"):
        return web.HTTPFound(principal)
    return await dav.aiohttp_handler(request, "/")


async def main():
    app = web.Application(client_max_size=64 * 1024 * 1024)
    app.router.add_route("*", "/{path_info:.*}", handler)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.rename(port_file + ".tmp", port_file)
    await asyncio.Event().wait()


asyncio.run(main())
