#!/usr/bin/env python3
"""A desktop's default browser for driving the app against the reference
server: it walks the server's sign-in and pairing pages as a person would,
by submitting their forms, and hands the callback address to the app by
starting the program with it, as a desktop's URL handler does. Other
addresses are only noted.

  scripted_browser.py <program> <log file> <address>
"""
import html.parser
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

PROGRAM, LOG, url = sys.argv[1:4]


def note(line):
    with open(LOG, 'a') as log:
        log.write(line + '\n')


class Form(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.action, self.fields = None, {}

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'form' and self.action is None:
            self.action = a.get('action')
        if tag == 'input' and a.get('type') == 'hidden':
            self.fields[a['name']] = a.get('value') or ''


class Stay(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


note('open ' + url)
if urllib.parse.urlsplit(url).path not in ('/desktop/sign-in', '/desktop/pair'):
    sys.exit(0)
form = Form()
form.feed(urllib.request.urlopen(url, timeout=20).read().decode())
target = urllib.parse.urljoin(url, form.action)
try:
    urllib.request.build_opener(Stay).open(target, urllib.parse.urlencode(form.fields).encode(), timeout=20)
    note('no redirect from ' + target)
    sys.exit(1)
except urllib.error.HTTPError as answer:
    callback = answer.headers['Location']
note('callback ' + callback)
sys.exit(subprocess.run([PROGRAM, callback], timeout=60).returncode)
