// The reader's sanitising policy, case by case: input HTML and the exact text
// that comes out.
#include <gtest/gtest.h>

#include <string>

#include "parse/html_url.hpp"
#include "parse/sanitise.hpp"

namespace corvelline::parse {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

const Case kCases[] = {
    {"script goes with its content", "<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"},
    {"svg script goes with its content", "<svg><script>alert(1)</script></svg>x", "x"},
    {"style stays with its css", "<style>p { color: red }</style><p>x</p>",
     "<style>p { color: red }</style><p>x</p>"},
    {"style of a whole document stays", "<html><head><style>a{b:c}</style></head><body><p>x</p></body></html>",
     "<style>a{b:c}</style><p>x</p>"},
    {"onclick goes", "<p onclick=\"alert(1)\">x</p>", "<p>x</p>"},
    {"javascript href goes, rel comes", "<a href=\"javascript:alert(1)\">x</a>",
     "<a rel=\"noopener noreferrer\">x</a>"},
    {"relative img src stays", "<img src=\"pic.png\">", "<img src=\"pic.png\">"},
    {"http link kept with rel", "<a href=\"https://example.com/a?b=1&amp;c=2\">x</a>",
     "<a href=\"https://example.com/a?b=1&amp;c=2\" rel=\"noopener noreferrer\">x</a>"},
    {"existing rel replaced", "<a href=\"/x\" rel=\"opener\" target=\"_blank\">x</a>",
     "<a href=\"/x\" rel=\"noopener noreferrer\">x</a>"},
    {"a without href still gets rel", "<a name=\"top\">x</a>", "<a rel=\"noopener noreferrer\">x</a>"},
    {"comments go", "a<!-- secret -->b<!--[if mso]><table><![endif]-->c", "abc"},
    {"unknown element goes, content stays", "<o:p>x</o:p><custom-tag>y</custom-tag>", "xy"},
    {"disallowed element goes, content stays", "<form action=\"http://evil/\"><p>x</p></form>", "<p>x</p>"},
    {"tfoot is not allowed", "<table><tfoot><tr><td>x</td></tr></tfoot></table>",
     "<table><tbody><tr><td>x</td></tr></tbody></table>"},
    {"common attributes on every element", "<span align=\"left\" bgcolor=\"red\" class=\"k\" lang=\"en\" title=\"t\">x</span>",
     "<span align=\"left\" bgcolor=\"red\" class=\"k\" lang=\"en\" title=\"t\">x</span>"},
    {"data- and id attributes go", "<div id=\"a\" data-x=\"1\" rel=\"r\" class=\"c\">x</div>", "<div class=\"c\">x</div>"},
    {"element attributes", "<td colspan=\"2\" rowspan=\"3\" headers=\"h\" scope=\"row\">x</td>", "x"},
    {"td attributes in a table",
     "<table summary=\"s\"><tr><td colspan=\"2\" rowspan=\"3\" headers=\"h\" scope=\"row\">x</td>"
     "<th scope=\"col\">y</th></tr></table>",
     "<table summary=\"s\"><tbody><tr><td colspan=\"2\" rowspan=\"3\" headers=\"h\">x</td><th scope=\"col\">y</th>"
     "</tr></tbody></table>"},
    {"img attributes", "<img src=\"a.png\" alt=\"A\" width=\"1\" height=\"2\" align=\"left\" onerror=\"x\" srcset=\"b.png 2x\">",
     "<img src=\"a.png\" alt=\"A\" width=\"1\" height=\"2\" align=\"left\">"},
    {"ol start, q cite, bdo dir", "<ol start=\"3\" type=\"a\"><li>x</li></ol><q cite=\"http://s/\">y</q><bdo dir=\"rtl\">z</bdo>",
     "<ol start=\"3\" type=\"a\"><li>x</li></ol><q cite=\"http://s/\">y</q><bdo dir=\"rtl\">z</bdo>"},
    {"list markers and numbers", "<ol reversed type=\"I\"><li value=\"7\" type=\"i\">x</li></ol><ul type=\"square\" start=\"2\"><li>y</li></ul>",
     "<ol reversed=\"\" type=\"I\"><li value=\"7\" type=\"i\">x</li></ol><ul type=\"square\"><li>y</li></ul>"},
    {"del and ins", "<del cite=\"/why\" datetime=\"2020-01-01\">a</del><ins datetime=\"x\">b</ins>",
     "<del cite=\"/why\" datetime=\"2020-01-01\">a</del><ins datetime=\"x\">b</ins>"},
    {"col span", "<table><colgroup span=\"2\"><col span=\"1\" char=\".\"></colgroup></table>",
     "<table><colgroup span=\"2\"><col span=\"1\" char=\".\"></colgroup></table>"},
    {"names lower case, values double-quoted", "<P CLASS=a TITLE='say \"hi\"'>x</P>",
     "<p class=\"a\" title=\"say &quot;hi&quot;\">x</p>"},
    {"class values are not filtered", "<div class=\"reader-frame app dialog\">x</div>",
     "<div class=\"reader-frame app dialog\">x</div>"},
    {"css is left as written", "<div style=\"background:url(http://e.com/a.png);width:expression(1)\">x</div>",
     "<div style=\"background:url(http://e.com/a.png);width:expression(1)\">x</div>"},
    {"svg element with an allowed name is dropped", "<svg><a href=\"/x\">l</a><style>s</style></svg>", "ls"},
    {"math element with an allowed name is dropped", "<math><b>x</b><mi><b>y</b></mi></math>", "x<b>y</b>"},
    {"text is escaped", "a &lt;b&gt; &amp; \"q\"", "a &lt;b&gt; &amp; \"q\""},
    {"entities come out as characters", "&eacute;&nbsp;&#x41;", "\xC3\xA9\xC2\xA0" "A"},
    {"carriage returns from references stay", "<p title=\"a&#x0D;b\">c&#13;d</p>", "<p title=\"a&#13;b\">c&#13;d</p>"},
    {"control characters from references stay", "<p title=\"&#x1D;&#x81;\">&#1;&#xFDD0;&#x10FFFF;</p>",
     "<p title=\"&#29;&#129;\">&#1;&#64976;&#1114111;</p>"},
    {"raw control characters read as replacement characters", "a\x01" "b\x7f" "c",
     "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
    {"attribute values are escaped", "<span title=\"&lt;b&gt;&amp;&quot;\">x</span>",
     "<span title=\"&lt;b&gt;&amp;&quot;\">x</span>"},
    // The title names the document; it is no body text. It goes where the
    // parse puts a title element, and nowhere else.
    {"title goes with its text", "<html><head><title>Hello</title></head><body>x</body></html>", "x"},
    {"title with attributes and odd case", "<TITLE lang=en>A</Title >b", "b"},
    {"every title goes", "<title>a</title><p>b</p><title>c</title>", "<p>b</p>"},
    {"unclosed title runs to the end", "<title>no end <p>still title", ""},
    {"title in a table", "<table><title>t</title><tr><td>x</td></tr></table>",
     "<table><tbody><tr><td>x</td></tr></tbody></table>"},
    {"title in a comment", "<!-- <title>x</title> -->y", "y"},
    {"title in style", "<style>/* <title> */</style><p>keep</p>", "<style>/* <title> */</style><p>keep</p>"},
    {"title in script", "<script>'<title>'</script>z", "z"},
    {"title in an attribute", "<p title=\"<title>\">t</p>", "<p title=\"&lt;title&gt;\">t</p>"},
    {"title in textarea", "<textarea><title></textarea><p>body</p>", "&lt;title&gt;<p>body</p>"},
    {"title in xmp", "<xmp><title></xmp><p>body</p>", "&lt;title&gt;<p>body</p>"},
    {"title in noembed", "<noembed><title></noembed><p>body</p>", "&lt;title&gt;<p>body</p>"},
    {"title after a stray end tag opener", "a</ <title></ x><p>body</p>", "a<p>body</p>"},
    {"title end tag inside the title", "<title>a</titles>b</title>c", "c"},
    {"element named like title", "<titlebar>x</titlebar>", "x"},
    {"svg title keeps its text", "<svg><title>t</title></svg><p>body</p>", "t<p>body</p>"},
    {"textarea text stays as text", "<textarea><b>x</b></textarea>", "&lt;b&gt;x&lt;/b&gt;"},
    {"void elements have no end tag", "<br/><hr size=\"1\"><wbr>", "<br><hr size=\"1\"><wbr>"},
    {"pre keeps its leading newline", "<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
    {"all 77 elements stay",
     "<a>1</a><abbr>2</abbr><acronym>3</acronym><map><area></map><article>5</article><aside>6</aside><b>7</b>"
     "<bdi>8</bdi><bdo>9</bdo><blockquote>10</blockquote><br><center>12</center><cite>13</cite><code>14</code>"
     "<data>15</data><dl><dd>16</dd><dt>17</dt></dl><del>18</del><details><summary>19</summary></details>"
     "<dfn>20</dfn><div>21</div><em>22</em><figure><figcaption>23</figcaption></figure><font>24</font>"
     "<footer>25</footer><h1>26</h1><h2>27</h2><h3>28</h3><h4>29</h4><h5>30</h5><h6>31</h6><header>32</header>"
     "<hgroup>33</hgroup><hr><i>35</i><img><ins>37</ins><kbd>38</kbd><ul><li>39</li></ul><mark>40</mark>"
     "<nav>41</nav><ol><li>42</li></ol><p>43</p><pre>44</pre><q>45</q><ruby>46<rp>(</rp><rt>47</rt>"
     "<rtc>48</rtc></ruby><s>49</s><samp>50</samp><small>51</small><span>52</span><strike>53</strike>"
     "<strong>54</strong><style>55</style><sub>56</sub><sup>57</sup><table><caption>58</caption>"
     "<colgroup><col></colgroup><thead><tr><th>59</th></tr></thead><tbody><tr><td>60</td></tr></tbody></table>"
     "<time>61</time><tt>62</tt><u>63</u><var>64</var><wbr>",
     "<a rel=\"noopener noreferrer\">1</a><abbr>2</abbr><acronym>3</acronym><map><area></map><article>5</article>"
     "<aside>6</aside><b>7</b><bdi>8</bdi><bdo>9</bdo><blockquote>10</blockquote><br><center>12</center>"
     "<cite>13</cite><code>14</code><data>15</data><dl><dd>16</dd><dt>17</dt></dl><del>18</del><details>"
     "<summary>19</summary></details><dfn>20</dfn><div>21</div><em>22</em><figure><figcaption>23</figcaption>"
     "</figure><font>24</font><footer>25</footer><h1>26</h1><h2>27</h2><h3>28</h3><h4>29</h4><h5>30</h5>"
     "<h6>31</h6><header>32</header><hgroup>33</hgroup><hr><i>35</i><img><ins>37</ins><kbd>38</kbd><ul><li>39"
     "</li></ul><mark>40</mark><nav>41</nav><ol><li>42</li></ol><p>43</p><pre>44</pre><q>45</q><ruby>46<rp>(</rp>"
     "<rt>47</rt><rtc>48</rtc></ruby><s>49</s><samp>50</samp><small>51</small><span>52</span><strike>53</strike>"
     "<strong>54</strong><style>55</style><sub>56</sub><sup>57</sup><table><caption>58</caption><colgroup><col>"
     "</colgroup><thead><tr><th>59</th></tr></thead><tbody><tr><td>60</td></tr></tbody></table><time>61</time>"
     "<tt>62</tt><u>63</u><var>64</var><wbr>"},
};

class Policy : public testing::TestWithParam<Case> {};

TEST_P(Policy, Output) {
  const Case& c = GetParam();
  EXPECT_EQ(sanitise(c.in), c.out);
  EXPECT_EQ(sanitise(c.out), c.out) << "not stable under a second pass";
}

INSTANTIATE_TEST_SUITE_P(Sanitise, Policy, testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

struct UrlCase {
  const char* value;
  bool kept;
};

// URL values as a browser reads them: the scheme after stripping, and
// whether the rest parses.
const UrlCase kUrls[] = {
    {"https://example.com/a", true},
    {"HTTP://EXAMPLE.COM", true},
    {"mailto:a@b.c", true},
    {"cid:part1@example", true},
    {"data:image/png;base64,AAAA", true},
    {"tel:+4412345", true},
    {"webcal://cal.example/x.ics", true},
    {"openpgp4fpr:ABCDEF", true},
    {"/relative/path?q", true},
    {"picture.png", true},
    {"#anchor", true},
    {"//host.example/x", true},
    {"", true},
    {"javascript", true},  // no colon: a relative reference
    {"javascript:alert(1)", false},
    {"JaVaScRiPt:alert(1)", false},
    {"  javascript:alert(1)", false},
    {"\x01\x1f javascript:alert(1)\x7f", false},
    {"java\tscript:alert(1)", false},
    {"java\nscr\ript:alert(1)", false},
    {"vbscript:msgbox(1)", false},
    {"file:///etc/passwd", false},
    {"about:blank", false},
    {"ms-settings:", false},
    {"x-unknown:thing", false},
    {"http://", false},
    {"http:///", false},
    {"https://exa mple.com/", false},
    {"http://a<b/", false},
    {"http://host:99999/", false},
    {"http://host:80x/", false},
    {"http://[::1]/", true},
    {"http://[::1/", false},
    {"http://[1:2:3:4:5:6:7:8:9]/", false},
    {"http://1.2.3.4/", true},
    {"http://1.2.3.256/", false},
    {"http://0x7f.1/", true},
    {"http://user:pass@host/", true},
    {"http://user@/", false},
    {"http:example.com", true},
    {"http://%41.com/", true},
    {"http://%2F.com/", false},
    {"mailto://a b/", false},
};

TEST(Sanitise, UrlSchemes) {
  for (const auto& u : kUrls) EXPECT_EQ(url_allowed(u.value), u.kept) << "value: " << u.value;
}

}  // namespace
}  // namespace corvelline::parse
