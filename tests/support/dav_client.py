#!/usr/bin/python3
# Another program's client of an address book, for the sync tests: the calls
# of python3-caldav's DAVClient (its WebDAV requests serve CardDAV as well).
#   dav_client.py URL USER PASSWORD list           "NAME ETAG" per card
#   dav_client.py URL USER PASSWORD get NAME       the card's text
#   dav_client.py URL USER PASSWORD put NAME FILE  a card written (new or over)
#   dav_client.py URL USER PASSWORD delete NAME
# URL is the address book's; NAME an object's name in it.
import sys
import xml.etree.ElementTree as ET
from urllib.parse import unquote, urlparse

import caldav

url, user, password, what = sys.argv[1:5]
client = caldav.DAVClient(url, username=user, password=password)
base = url if url.endswith("/") else url + "/"


def fail(r):
    sys.stderr.write("%s %s\n" % (r.status, r.raw))
    sys.exit(1)


if what == "list":
    body = '<d:propfind xmlns:d="DAV:"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>'
    r = client.request(base, "PROPFIND", body, {"Depth": "1", "Content-Type": "application/xml"})
    if r.status != 207:
        fail(r)
    root = ET.fromstring(r.raw if isinstance(r.raw, bytes) else r.raw.encode())
    own = unquote(urlparse(base).path)
    for resp in root.findall("{DAV:}response"):
        href = unquote(resp.find("{DAV:}href").text)
        if href.rstrip("/") == own.rstrip("/") or resp.find(".//{DAV:}collection") is not None:
            continue
        etag = resp.find(".//{DAV:}getetag")
        print(href.rsplit("/", 1)[-1], etag.text if etag is not None else "")
elif what == "get":
    r = client.request(base + sys.argv[5], "GET", "", {"Accept": "text/vcard"})
    if r.status != 200:
        fail(r)
    sys.stdout.write(r.raw if isinstance(r.raw, str) else r.raw.decode())
elif what == "put":
    text = open(sys.argv[6], "rb").read()
    r = client.put(base + sys.argv[5], text, {"Content-Type": "text/vcard; charset=utf-8"})
    if r.status not in (200, 201, 204):
        fail(r)
elif what == "delete":
    r = client.delete(base + sys.argv[5])
    if r.status not in (200, 204):
        fail(r)
