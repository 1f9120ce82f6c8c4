#include "TestConfig.h"
#include "TestServer.h"
#include "WindowControls.h"
#include "platform/CodePage936.h"
#include "ui/WebBrowser.h"
#include "ui/WebDocument.h"
#include "ui/frmDLTest.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

class tst_NotesPane : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showNotesWritesTenPiecesInOrder_data();
    void showNotesWritesTenPiecesInOrder();
    void markupInNotesRendersAsMarkup();
    void scrollBarsOffOnceBlankPageCompletes();
    void writesBeforeCompletionAreKept();
    void clearNotesBlanksThePane();
    void newWindowLinkIsRefused();
    void sameWindowLinkIsFollowedInThePane();
    void otherSchemesAreRefused_data();
    void otherSchemesAreRefused();
    void externalResourcesAreNotLoaded();

private:
    // Clicks the first character of the link text inside the pane.
    void clickLink(const QString &linkText);
    void showAndSettle();

    frmDLTest *window = nullptr;
    WindowControls ui; // the window's controls
};

static const QString kPrefix = QStringLiteral(
    "<style>body   {   border: 0 }</style><center><body scroll=no border:0><FONT SIZE=2> ");
static const QString kSuffix = QStringLiteral("</FONT> </body></center>");

void tst_NotesPane::init()
{
    window = new frmDLTest(testConfig());
    ui = windowControlsAfterStartUp(*window);
    QVERIFY2(ui.missing.isEmpty(), qPrintable(ui.missing.join(QLatin1Char(' '))));
}

void tst_NotesPane::cleanup()
{
    delete window;
    window = nullptr;
}

void tst_NotesPane::showAndSettle()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);
    window->ClearNotes();
    QVERIFY(complete.wait(2000));
}

void tst_NotesPane::clickLink(const QString &linkText)
{
    WebBrowser *browser = ui.web1;
    QTextCursor found = browser->document()->find(linkText);
    QVERIFY2(!found.isNull(), qPrintable(linkText));
    QTextCursor inside(browser->document());
    inside.setPosition(found.selectionStart() + 1);
    const QPoint at = browser->cursorRect(inside).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
}

void tst_NotesPane::showNotesWritesTenPiecesInOrder_data()
{
    QTest::addColumn<QString>("notes");
    QTest::newRow("plain") << QStringLiteral("Ver21.0(2009)");
    QTest::newRow("empty") << QString();
    QTest::newRow("quotes, backslashes, newlines")
        << QStringLiteral("\"引号\" 'single' C:\\path\\ \r\nline two\n");
}

void tst_NotesPane::showNotesWritesTenPiecesInOrder()
{
    QFETCH(QString, notes);
    showAndSettle();
    WebDocument *document = ui.web1->Document();
    QSignalSpy writes(document, &WebDocument::contentChanged);

    window->ShowNotes(notes);

    QCOMPARE(writes.count(), 10);
    QCOMPARE(document->source(), kPrefix + notes + kSuffix);
    QCOMPARE(ui.web1->Document(), document); // written into the blank page, no new one
}

void tst_NotesPane::markupInNotesRendersAsMarkup()
{
    showAndSettle();
    window->ShowNotes(QStringLiteral("新<b>粗体</b><br><font color=red>红</font>"));

    const QString shown = ui.web1->toPlainText();
    QVERIFY2(!shown.contains(QLatin1Char('<')), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("粗体")));
    QVERIFY(shown.contains(QStringLiteral("红")));

    QTextCursor bold = ui.web1->document()->find(QStringLiteral("粗体"));
    QCOMPARE(bold.charFormat().fontWeight(), int(QFont::Bold));
    QTextCursor red = ui.web1->document()->find(QStringLiteral("红"));
    QCOMPARE(red.charFormat().foreground().color(), QColor(Qt::red));
    QCOMPARE(bold.block().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter); // centred
}

void tst_NotesPane::scrollBarsOffOnceBlankPageCompletes()
{
    WebBrowser *browser = ui.web1;
    QSignalSpy complete(browser, &WebBrowser::DocumentComplete);
    window->ClearNotes();
    // Before the completion the new document has its own default: bars as needed.
    QCOMPARE(browser->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(complete.wait(2000));
    QCOMPARE(complete.count(), 1);
    QCOMPARE(complete.at(0).at(0).value<QObject *>(), browser->Object());
    QCOMPARE(browser->Document()->body()->Scroll(), QStringLiteral("no"));
    QCOMPARE(browser->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(browser->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Long notes in the tiny strip still show no bars.
    window->ShowNotes(QString(400, QChar(0x6587)));
    QVERIFY(!browser->verticalScrollBar()->isVisible());
}

void tst_NotesPane::writesBeforeCompletionAreKept()
{
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);
    window->ClearNotes();
    window->ShowNotes(QStringLiteral("早"));
    QVERIFY(complete.wait(2000));
    QCOMPARE(ui.web1->Document()->source(), kPrefix + QStringLiteral("早") + kSuffix);
    QVERIFY(ui.web1->toPlainText().contains(QStringLiteral("早")));
}

void tst_NotesPane::clearNotesBlanksThePane()
{
    showAndSettle();
    window->ShowNotes(QStringLiteral("旧的说明"));
    window->ClearNotes();
    // Blank at once, before the new blank page has even reported completion.
    QVERIFY(ui.web1->toPlainText().trimmed().isEmpty());
    QVERIFY(ui.web1->Document()->source().isEmpty());
}

void tst_NotesPane::newWindowLinkIsRefused()
{
    TestServer server;
    server.serve("/new.htm", "<html><body>NEWPAGE</body></html>", "text/html");
    showAndSettle();
    const QString notes =
        QStringLiteral("<a href=\"%1\" target=_blank>OPEN</a>").arg(server.url("/new.htm"));
    window->ShowNotes(notes);

    QVector<bool> answers;
    connect(ui.web1, &WebBrowser::NewWindow2, this,
            [&answers](QObject *, bool *cancel) { answers.append(*cancel); });
    const QString before = ui.web1->toPlainText();
    clickLink(QStringLiteral("OPEN"));
    QTest::qWait(200);

    // The window's handler ran first and refused; ours saw the flag already set.
    QCOMPARE(answers, QVector<bool>{true});
    QCOMPARE(ui.web1->toPlainText(), before);
    QCOMPARE(server.hits("/new.htm"), 0);
    QCOMPARE(QApplication::topLevelWidgets().size(), 1);
}

void tst_NotesPane::sameWindowLinkIsFollowedInThePane()
{
    // A GBK page that names no character set: the pane reads it as code page 936.
    TestServer server;
    const QByteArray page =
        EncodeCodePage936(QStringLiteral("<html><body>更新说明页</body></html>"));
    QVERIFY(!page.isEmpty());
    server.serve("/about.htm", page.toStdString(), "text/html");

    showAndSettle();
    window->ShowNotes(QStringLiteral("<a href=\"%1\">详情</a>").arg(server.url("/about.htm")));
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);
    clickLink(QStringLiteral("详情"));
    QVERIFY(complete.wait(5000));

    QCOMPARE(server.hits("/about.htm"), 1);
    QVERIFY2(ui.web1->toPlainText().contains(QStringLiteral("更新说明页")),
             qPrintable(ui.web1->toPlainText()));
    QCOMPARE(ui.web1->Document()->url(), QUrl(server.url("/about.htm")));
    QCOMPARE(ui.web1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void tst_NotesPane::otherSchemesAreRefused_data()
{
    QTest::addColumn<QString>("href");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("data") << QStringLiteral("data:text/html,<b>x</b>");
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
    QTest::newRow("relative on a blank page") << QStringLiteral("other.htm");
}

void tst_NotesPane::otherSchemesAreRefused()
{
    QFETCH(QString, href);
    showAndSettle();
    window->ShowNotes(QStringLiteral("<a href=\"%1\">LINK</a>").arg(href));
    WebDocument *document = ui.web1->Document();
    const QString before = ui.web1->toPlainText();
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);

    clickLink(QStringLiteral("LINK"));
    QTest::qWait(100);

    QCOMPARE(ui.web1->Document(), document);
    QCOMPARE(ui.web1->toPlainText(), before);
    QCOMPARE(complete.count(), 0);
}

void tst_NotesPane::externalResourcesAreNotLoaded()
{
    TestServer server;
    server.serve("/pixel.png", "not really a png", "image/png");
    showAndSettle();
    window->ShowNotes(QStringLiteral("<img src=\"%1\"><img src=\"file:///etc/hostname\">")
                          .arg(server.url("/pixel.png")));
    QTest::qWait(200);
    QCOMPARE(server.hits("/pixel.png"), 0);
}

QTEST_MAIN(tst_NotesPane)
#include "tst_notespane.moc"
