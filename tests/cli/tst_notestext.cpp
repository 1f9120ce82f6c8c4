/*
 * Table-driven test of NotesAsPlainText, which turns the update page's markup into printable text.
 * The rows cover tags that drop while their text stays, block tags that end lines, white space
 * that collapses, character references that decode, and comments, scripts and styles that vanish.
 * plainText() passes each row's markup in and compares the result with the row's expected text.
 */
#include "cli/NotesText.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The notes of the update page as the command line prints them.
class tst_NotesText : public QObject
{
    Q_OBJECT

private slots:
    void plainText_data();
    void plainText();
};

void tst_NotesText::plainText_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text stays") << u"Ver21.0(2009)"_s << u"Ver21.0(2009)"_s;
    // A null string in gives a null string out.
    QTest::newRow("empty notes") << QString() << QString();
    QTest::newRow("inline tags go, their text stays")
        << u"<b>V21.0</b> <font color=red>2009-12-13</font>"_s << u"V21.0 2009-12-13"_s;
    QTest::newRow("paragraphs and breaks end lines")
        << u"<p>第一段</p><p>第二段<br>第三行</p>"_s << u"第一段\n第二段\n第三行"_s;
    QTest::newRow("block tags in capitals") << u"一<BR/>二<DIV>三</DIV>"_s << u"一\n二\n三"_s;
    QTest::newRow("list items one a line")
        << u"<ul><li>修正</li><li>新增</li></ul>"_s << u"修正\n新增"_s;
    QTest::newRow("white space collapses, ends trimmed")
        << u"  a \t\r\n  b  <br>\n  c  "_s << u"a b\nc"_s;
    // Empty or blank paragraphs and repeated breaks give no empty lines.
    QTest::newRow("empty paragraphs are dropped") << u"<p></p><p> </p>x<br><br>y"_s << u"x\ny"_s;
    QTest::newRow("named references")
        << u"&lt;a&gt; &amp; &quot;b&quot; &copy;"_s << u"<a> & \"b\" \u00a9"_s;
    QTest::newRow("numeric references") << u"&#20013;&#x6587;&#X41;&#65"_s << u"中文AA"_s;
    QTest::newRow("reference without meaning stays")
        << u"&foo; & &amp &#;"_s << u"&foo; & &amp &#;"_s;
    // Zero, a surrogate and a number beyond the Unicode range all become U+FFFD.
    QTest::newRow("reference to no character")
        << u"&#0;&#xD800;&#99999999999;"_s << u"\ufffd\ufffd\ufffd"_s;
    QTest::newRow("no-break spaces survive collapsing") << u"a&nbsp;&nbsp;b&nbsp;"_s << u"a  b"_s;
    // Tags are found before references are decoded, so a decoded "<p>" stays text.
    QTest::newRow("a decoded < is not a tag") << u"&lt;p&gt;x"_s << u"<p>x"_s;
    QTest::newRow("comments go") << u"a<!-- <p>hidden</p> -->b"_s << u"ab"_s;
    QTest::newRow("script and style content go")
        << u"a<script>x<y</script>b<style>p{}</style>c"_s << u"abc"_s;
    // The > inside the quoted value does not end the tag.
    QTest::newRow("> inside a quoted attribute") << u"<a title=\"1>2\">x</a>"_s << u"x"_s;
    QTest::newRow("a lone < is text") << u"1 < 2 <3"_s << u"1 < 2 <3"_s;
    // A tag still open at the end is dropped; the text before it stays.
    QTest::newRow("tag cut off at the end") << u"x<a href=\"http://h/"_s << u"x"_s;
    QTest::newRow("unclosed comment hides the rest") << u"x<!-- y"_s << u"x"_s;
}

void tst_NotesText::plainText()
{
    QFETCH(QString, markup);
    // QTEST compares the result with the "expected" column by name.
    QTEST(NotesAsPlainText(markup), "expected");
}

QTEST_APPLESS_MAIN(tst_NotesText)
#include "tst_notestext.moc"
