#!/usr/bin/env python3
"""Writes the benchmark's newsletters into the folder given (default:
newsletters/ beside this script): three kinds of marketing and digest mail
as senders' tools produce them (nested layout tables, inline styles on every
cell, many pictures, tracking links, MSO conditional comments), each in a
few sizes. The seed is fixed, so the files are the same at every run; only
the smallest of each kind are kept in the repository, as fuzz inputs.

    make_newsletters.py [FOLDER]"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "newsletters")
rng = random.Random(7)

WORDS = ("spring sale collection shipping members exclusive offer weekend limited edition "
         "garden kitchen travel season update report market community event guide review "
         "fresh delivery order account story readers week month discover style home").split()


def words(n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize()


def track(i):
    return "https://click.mailer.example.com/ls/click?upn=%032x&amp;u=%d&amp;utm_source=newsletter" % (
        rng.getrandbits(128), i)


def img(i, w, h):
    return ('<img src="https://img.mailer.example.com/p/%06d_%dx%d.jpg" width="%d" height="%d" alt="%s" '
            'style="display:block;border:0;outline:none;text-decoration:none;width:100%%;max-width:%dpx;height:auto" '
            'border="0">' % (i, w, h, w, h, words(3), w))


HEAD = """<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>%s</title>
<!--[if mso]><xml><o:OfficeDocumentSettings><o:AllowPNG/><o:PixelsPerInch>96</o:PixelsPerInch></o:OfficeDocumentSettings></xml><![endif]-->
<style type="text/css">
body{margin:0;padding:0;-webkit-text-size-adjust:100%%;-ms-text-size-adjust:100%%}
table,td{border-collapse:collapse;mso-table-lspace:0pt;mso-table-rspace:0pt}
img{border:0;height:auto;line-height:100%%;outline:none;text-decoration:none;-ms-interpolation-mode:bicubic}
a[x-apple-data-detectors]{color:inherit!important;text-decoration:none!important}
@media only screen and (max-width:620px){.col{width:100%%!important;display:block!important}.hide{display:none!important}}
</style>
</head>
<body style="margin:0;padding:0;background-color:#f4f4f4" bgcolor="#f4f4f4">
<div style="display:none;font-size:1px;color:#f4f4f4;line-height:1px;max-height:0;max-width:0;opacity:0;overflow:hidden">%s</div>
"""


def retail(products):
    parts = [HEAD % ("Weekend sale", words(12))]
    parts.append('<center><table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0" '
                 'bgcolor="#f4f4f4"><tr><td align="center" valign="top" style="padding:20px 10px">\n'
                 '<!--[if mso]><table role="presentation" width="600" cellpadding="0" cellspacing="0"><tr><td><![endif]-->\n'
                 '<table role="presentation" class="container" width="600" cellpadding="0" cellspacing="0" border="0" '
                 'style="max-width:600px;background:#ffffff">\n')
    parts.append('<tr><td align="center" style="padding:24px"><a href="%s" target="_blank">%s</a></td></tr>\n'
                 % (track(0), img(0, 200, 60)))
    parts.append('<tr><td><a href="%s">%s</a></td></tr>\n' % (track(1), img(1, 600, 300)))
    for row in range(products // 2):
        parts.append('<tr><td style="padding:10px 20px"><table role="presentation" width="100%" cellpadding="0" '
                     'cellspacing="0" border="0"><tr>\n')
        for col in range(2):
            i = row * 2 + col + 2
            parts.append(
                '<td class="col" width="50%%" valign="top" style="padding:10px;font-family:Helvetica,Arial,sans-serif">'
                '<table role="presentation" width="100%%" cellpadding="0" cellspacing="0" border="0">'
                '<tr><td align="center"><a href="%s" target="_blank">%s</a></td></tr>'
                '<tr><td style="padding-top:12px;font-size:16px;line-height:22px;color:#222222;font-weight:bold">'
                '<a href="%s" style="color:#222222;text-decoration:none">%s</a></td></tr>'
                '<tr><td style="font-size:14px;line-height:20px;color:#666666">%s</td></tr>'
                '<tr><td style="padding-top:8px;font-size:18px;color:#c0392b"><span style="text-decoration:line-through;'
                'color:#999999;font-size:14px">&euro;%d,99</span>&nbsp;<strong>&euro;%d,99</strong></td></tr>'
                '<tr><td style="padding-top:12px"><table role="presentation" cellpadding="0" cellspacing="0" border="0">'
                '<tr><td bgcolor="#c0392b" style="border-radius:4px"><a href="%s" style="display:inline-block;'
                'padding:10px 18px;font-size:14px;color:#ffffff;text-decoration:none;font-weight:bold">Shop now &rarr;'
                '</a></td></tr></table></td></tr></table></td>\n'
                % (track(i), img(i, 260, 260), track(i), words(4), words(14), rng.randint(20, 90),
                   rng.randint(10, 19), track(i)))
        parts.append('</tr></table></td></tr>\n')
    parts.append(footer())
    return "".join(parts)


def digest(stories):
    parts = [HEAD % ("Your weekly digest", words(12))]
    parts.append('<table width="100%" cellpadding="0" cellspacing="0" border="0"><tr><td align="center">'
                 '<table width="640" cellpadding="0" cellspacing="0" border="0" style="background:#fff;'
                 'font-family:Georgia,serif">\n')
    for i in range(stories):
        parts.append(
            '<tr><td style="padding:18px 24px;border-bottom:1px solid #eeeeee">'
            '<table width="100%%" cellpadding="0" cellspacing="0"><tr>'
            '<td width="120" valign="top"><a href="%s">%s</a></td>'
            '<td valign="top" style="padding-left:16px">'
            '<p style="margin:0 0 4px 0;font:12px/16px Arial,sans-serif;color:#888;text-transform:uppercase">%s</p>'
            '<h2 style="margin:0 0 8px 0;font:bold 20px/26px Georgia,serif"><a href="%s" style="color:#111;'
            'text-decoration:none">%s</a></h2>'
            '<p style="margin:0;font:15px/22px Georgia,serif;color:#333">%s <a href="%s" style="color:#0a6">Read more'
            '</a></p></td></tr></table></td></tr>\n'
            % (track(i), img(i, 120, 90), words(2), track(i), words(9), words(45), track(i)))
    parts.append(footer())
    return "".join(parts)


def outlook(paragraphs):
    parts = [HEAD % ("Quarterly update", words(10))]
    parts.append('<div class="WordSection1">\n')
    for i in range(paragraphs):
        parts.append(
            '<p class="MsoNormal" style="margin-bottom:12.0pt;line-height:115%%"><span style="font-size:11.0pt;'
            'line-height:115%%;font-family:&quot;Calibri&quot;,sans-serif;color:#1F497D">%s <b>%s</b> %s'
            '<o:p></o:p></span></p>\n' % (words(30), words(3), words(25)))
        if i % 5 == 0:
            parts.append(
                '<table class="MsoNormalTable" border="0" cellspacing="0" cellpadding="0" style="border-collapse:'
                'collapse"><tr style="mso-yfti-irow:0"><td width="300" valign="top" style="width:225.0pt;padding:'
                '0in 5.4pt 0in 5.4pt"><p class="MsoNormal"><!--[if gte vml 1]><v:shape id="Picture_%d" type="#_x0000_t75"'
                ' style="width:200pt;height:100pt"><v:imagedata src="cid:image%03d.png@01D" o:title=""/></v:shape>'
                '<![endif]--><![if !vml]><img width="267" height="133" src="cid:image%03d.png@01D" v:shapes="Picture_%d">'
                '<![endif]><o:p></o:p></p></td><td valign="top" style="padding:0in 5.4pt"><p class="MsoNormal">'
                '<span style="font-size:10.0pt">%s</span><o:p></o:p></p></td></tr></table>\n'
                % (i, i, i, i, words(20)))
    parts.append('</div>\n')
    parts.append(footer())
    return "".join(parts)


def footer():
    return ('<tr><td style="padding:24px;font:12px/18px Arial,sans-serif;color:#999999" align="center">'
            'You are receiving this because you subscribed. <a href="%s" style="color:#999">Unsubscribe</a> | '
            '<a href="%s" style="color:#999">Preferences</a><br>Example Ltd, 1 Harbour Street, Bristol'
            '<img src="https://open.mailer.example.com/o/%032x.gif" width="1" height="1" alt="" '
            'style="display:block"></td></tr></table>\n<!--[if mso]></td></tr></table><![endif]-->\n'
            '</td></tr></table></center></body></html>\n' % (track(9998), track(9999), rng.getrandbits(128)))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    os.makedirs(out, exist_ok=True)
    for name, make, sizes in (("retail", retail, (12, 60, 400)), ("digest", digest, (10, 50, 400)),
                              ("outlook", outlook, (20, 100, 800))):
        for n in sizes:
            html = make(n)
            with open(os.path.join(out, "%s-%d.html" % (name, n)), "w", encoding="utf-8") as f:
                f.write(html)


if __name__ == "__main__":
    main()
