#!/usr/bin/python3
"""The baseline: Debian's python3-bleach with the reader's policy.
   bleach_bench.py FILE...       MB/s per file
   bleach_bench.py --once FILE   clean FILE once (peak-memory run)"""
import sys
import time

import bleach

TAGS = ("a abbr acronym area article aside b bdi bdo blockquote br caption center cite code col colgroup data "
        "dd del details dfn div dl dt em figcaption figure font footer h1 h2 h3 h4 h5 h6 header hgroup hr i img "
        "ins kbd li map mark nav ol p pre q rp rt rtc ruby s samp small span strike strong style sub summary sup "
        "table tbody td th thead time tr tt u ul var wbr").split()
COMMON = ("align bgcolor border cellpadding cellspacing class color dir face height lang size style title valign "
          "width").split()
EXTRA = {
    "a": ["href", "hreflang"], "bdo": ["dir"], "blockquote": ["cite"], "col": ["align", "char", "charoff", "span"],
    "colgroup": ["align", "char", "charoff", "span"], "del": ["cite", "datetime"], "ins": ["cite", "datetime"],
    "hr": ["align", "size", "width"], "img": ["align", "alt", "height", "src", "width"], "ol": ["start"],
    "q": ["cite"], "table": ["align", "char", "charoff", "summary"], "tbody": ["align", "char", "charoff"],
    "thead": ["align", "char", "charoff"], "tr": ["align", "char", "charoff"], "tfoot": ["align", "char", "charoff"],
    "td": ["align", "char", "charoff", "colspan", "headers", "rowspan"],
    "th": ["align", "char", "charoff", "colspan", "headers", "rowspan", "scope"],
}
ATTRS = {"*": COMMON}
ATTRS.update({k: COMMON + v for k, v in EXTRA.items()})
PROTOCOLS = ("bitcoin cid data ftp ftps geo http https im irc ircs magnet mailto mms mx news nntp openpgp4fpr sip "
             "sms smsto ssh tel url webcal wtai xmpp").split()


def clean(html):
    return bleach.clean(html, tags=TAGS, attributes=ATTRS, protocols=PROTOCOLS, strip=True, strip_comments=True)


def main():
    if sys.argv[1] == "--once":
        with open(sys.argv[2], encoding="utf-8", errors="replace") as f:
            print(len(clean(f.read())))
        return
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8", errors="replace") as f:
            html = f.read()
        size = len(html.encode("utf-8"))
        best = None
        for _ in range(3):
            t0 = time.perf_counter()
            clean(html)
            dt = time.perf_counter() - t0
            best = dt if best is None else min(best, dt)
        print("%s\t%d\t%.3f" % (path, size, size / best / 1e6))


if __name__ == "__main__":
    main()
