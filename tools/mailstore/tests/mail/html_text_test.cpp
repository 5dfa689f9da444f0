/*
 * Checks html_to_text against a table of HTML snippets, each paired with the exact text it must
 * give, so one stray blank, line break or leftover tag fails its row. The rows reach from block
 * layout, entities and hidden elements to lists, tables and input that breaks off early.
 */
#include "html_text.h"

#include <gtest/gtest.h>

namespace mailstore {
namespace {

TEST(HtmlText, RendersReadableText) {
    // In the row of numeric entities 65, hex 42 and hex 43 give A, B and C; then 0, the surrogate
    // D800 and 1114112, one past the last code point 10FFFF, each give U+FFFD.
    struct Case {
        const char* html;
        const char* text;
        const char* why;
    } cases[] = {
        {"<p>One</p><p>Two</p>", "One\n\nTwo", "paragraphs stay apart by a blank line"},
        {"a<br>b<br><br>c", "a\nb\n\nc", "each <br> breaks a line"},
        {"<div>a</div><div>b</div>", "a\nb", "blocks break lines"},
        {"  lots   of\n\n  space  ", "lots of space", "white space collapses"},
        {"<P CLASS=\"x>y\">Upper</P>", "Upper", "tags in capitals, '>' in a quoted value"},
        {"&amp;&lt;&gt;&quot;&apos;&eacute;&euro;", "&<>\"'\u00e9\u20ac", "named entities"},
        {"&#65;&#x42;&#X43;&#0;&#xD800;&#1114112;", "ABC\ufffd\ufffd\ufffd",
         "numeric entities; impossible ones become U+FFFD"},
        {"AT&T &unknown; &", "AT&T &unknown; &", "what is no entity stays"},
        {"<script>if (a<b) x();</script>ok<style>p{}</style>", "ok", "scripts and styles vanish"},
        {"<head><title>T</title></head><body>B</body>", "B", "the head is no text"},
        {"x<!-- <p>hidden</p> -->y", "xy", "comments vanish"},
        {"<ul><li>one</li><li>two</li></ul>after", "- one\n- two\n\nafter", "list items"},
        {"<pre>a  b\n  c</pre>", "a  b\n  c", "pre keeps its spacing and lines"},
        {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2\n3",
         "cells and rows"},
        {"1 < 2 and 3 <> 4", "1 < 2 and 3 <> 4", "a '<' that opens no tag is text"},
        {"<p>open", "open", "an unclosed tag"},
        {"<b>cut<", "cut<", "input that ends inside a tag start"},
        {"<a href='x", "", "input that ends inside an attribute"},
        {"<script>never closed", "", "an unclosed script hides the rest"},
        {"", "", "nothing"},
    };
    // EXPECT lets the later rows run after one fails.
    for (const Case& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.why;
}

}  // namespace
}  // namespace mailstore
