#include "TestConfig.h"
#include "TestServer.h"
#include "WindowControls.h"
#include "platform/CodePage936.h"
#include "transfer/Download.h"
#include "ui/WebBrowser.h"
#include "ui/WebDocument.h"
#include "ui/frmDLTest.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <ctime>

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
    void heavyLinkedPageKeepsTheWindowAnswering_data();
    void heavyLinkedPageKeepsTheWindowAnswering();
    void followedPageWithinOrPastTheLimit_data();
    void followedPageWithinOrPastTheLimit();
    void pageThatDoesNotArriveKeepsThePane_data();
    void pageThatDoesNotArriveKeepsThePane();
    void followedPageIsReadInTheCharsetItsAnswerNames();
    void redirectedPageResolvesItsLinksWhereItLanded();
    void newerNavigationAbandonsTheOlder();

private:
    // Clicks the first character of the link text inside the pane.
    void clickLink(const QString &linkText);
    void showAndSettle();
    // Shows notes with one link, LINK, to url, and clicks it.
    void followLink(const QString &url);
    // The download behind the pane's followed links, once one was followed.
    Download *paneDownload() const { return ui.web1->findChild<Download *>(); }

    frmDLTest *window = nullptr;
    WindowControls ui; // the window's controls
};

// Milliseconds of CPU time the calling thread has used, or of the monotonic clock where the
// system has no such clock.
static qint64 threadMilliseconds()
{
#if defined(Q_OS_UNIX) && defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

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

void tst_NotesPane::heavyLinkedPageKeepsTheWindowAnswering_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("shows"); // text the pane shows once the page is in

    // Each under the pane's 512 KiB limit; unbounded, the first kept the UI thread busy for
    // minutes.
    QByteArray nested;
    const int levels = 15000;
    nested += "<html><body>top";
    for (int i = 0; i < levels; ++i)
        nested += "<table><tr><td>";
    nested += "deepest";
    for (int i = 0; i < levels; ++i)
        nested += "</td></tr></table>";
    nested += "</body></html>";
    QTest::newRow("tables nested 15000 deep") << nested << QStringLiteral("top");

    QByteArray many = "<html><body>first";
    for (int i = 0; i < 40000; ++i)
        many += "<b>b</b>i<br>";
    many += "</body></html>";
    QTest::newRow("40000 elements side by side") << many << QStringLiteral("first");

    QByteArray cells = "<html><body><table>";
    for (int i = 0; i < 2000; ++i)
        cells += "<tr><td>a</td><td><table><tr><td>b</td><td>c</td></tr></table></td></tr>";
    cells += "</table>last</body></html>";
    QTest::newRow("a long table of small tables") << cells << QStringLiteral("a");

    QByteArray text = "<html><body><p>";
    for (int i = 0; i < 50000; ++i)
        text += "word word ";
    text += "</p></body></html>";
    QTest::newRow("500 KB of text in one paragraph") << text << QStringLiteral("word");
}

// The pane lays out a followed page within a bounded amount of work, so that the window goes
// on answering input while the page comes in and is shown.
void tst_NotesPane::heavyLinkedPageKeepsTheWindowAnswering()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, shows);
    QVERIFY(page.size() < 512 * 1024);
    TestServer server;
    server.serve("/heavy.htm", page.toStdString(), "text/html; charset=utf-8");

    showAndSettle();
    window->ShowNotes(QStringLiteral("<a href=\"%1\">HEAVY</a>").arg(server.url("/heavy.htm")));
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);

    // The most work the UI thread did between two turns of its event loop, measured by a timer
    // that asks to run every 10 ms. In the thread's CPU time where there is one, so that other
    // programs on a busy machine do not count.
    qint64 lastTick = threadMilliseconds();
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&] {
        const qint64 now = threadMilliseconds();
        longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    clickLink(QStringLiteral("HEAVY"));
    QVERIFY(complete.wait(20000));
    // Laid out and painted, scrolled to the end and back, while the ticker keeps counting.
    ui.web1->repaint();
    ui.web1->verticalScrollBar()->setValue(ui.web1->verticalScrollBar()->maximum());
    ui.web1->repaint();
    QTest::qWait(300);
    ticker.stop();

    QVERIFY2(ui.web1->toPlainText().contains(shows), qPrintable(ui.web1->toPlainText().left(200)));
    // Unbounded, such a page held the window for minutes. The debug build answers within about
    // 30 ms here and the sanitizer build within about 130 ms; the bound leaves room for a busy
    // machine, since the point is a freeze, not a figure.
    QVERIFY2(longestGap < 1000,
             qPrintable(QStringLiteral("the window did not answer for %1 ms").arg(longestGap)));
    qInfo("longest stretch without answering: %lld ms", longestGap);
    // The window's connection goes before the server does, which would otherwise wait for it.
    delete window;
    window = nullptr;
}

void tst_NotesPane::followLink(const QString &url)
{
    window->ShowNotes(QStringLiteral("<a href=\"%1\">LINK</a>").arg(url));
    clickLink(QStringLiteral("LINK"));
}

void tst_NotesPane::followedPageWithinOrPastTheLimit_data()
{
    QTest::addColumn<int>("bytes");      // -1: a body that never ends
    QTest::addColumn<bool>("announced"); // Content-Length, or chunked without one
    QTest::addColumn<bool>("shown");

    QTest::newRow("512 KiB announced: shown") << 512 * 1024 << true << true;
    QTest::newRow("512 KiB chunked: shown") << 512 * 1024 << false << true;
    QTest::newRow("a byte more, announced: refused") << 512 * 1024 + 1 << true << false;
    QTest::newRow("a byte more, chunked: refused") << 512 * 1024 + 1 << false << false;
    QTest::newRow("endless, chunked: refused") << -1 << false << false;
}

// A followed page is given up past 512 KiB, announced or not, and the pane keeps what it shows.
void tst_NotesPane::followedPageWithinOrPastTheLimit()
{
    QFETCH(int, bytes);
    QFETCH(bool, announced);
    QFETCH(bool, shown);

    TestServer server;
    TestServer::Stream page;
    if (bytes < 0)
        page.endless = true;
    else
        page.body = std::string(static_cast<std::size_t>(bytes), 'x');
    page.contentType = "text/html";
    if (announced)
        page.declaredLength = bytes;
    server.serve("/big.htm", page);

    showAndSettle();
    followLink(server.url("/big.htm"));
    const QString before = ui.web1->toPlainText();
    WebDocument *document = ui.web1->Document();
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);
    QVERIFY(paneDownload());
    QSignalSpy failed(paneDownload(), &Download::failed);

    QVERIFY(QTest::qWaitFor([&] { return complete.count() + failed.count() > 0; }, 20000));
    if (shown) {
        QVERIFY(ui.web1->toPlainText().startsWith(QStringLiteral("xxxx")));
        QCOMPARE(ui.web1->Document()->url(), QUrl(server.url("/big.htm")));
    } else {
        QCOMPARE(failed.at(0).at(0).toInt(), int(DownloadFailure::TooLarge));
        QTest::qWait(50);
        QCOMPARE(complete.count(), 0);
        QCOMPARE(ui.web1->Document(), document);
        QCOMPARE(ui.web1->toPlainText(), before);
    }
    delete window; // its connection goes before the server does
    window = nullptr;
}

void tst_NotesPane::pageThatDoesNotArriveKeepsThePane_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("listening");
    QTest::newRow("404 with an error page") << 404 << true;
    QTest::newRow("500 with an error page") << 500 << true;
    QTest::newRow("nothing listening") << 200 << false;
}

void tst_NotesPane::pageThatDoesNotArriveKeepsThePane()
{
    QFETCH(int, status);
    QFETCH(bool, listening);

    auto server = std::make_unique<TestServer>();
    server->serve("/gone.htm", "<html><body>ERRORPAGE</body></html>", "text/html", status);
    const QString url = server->url("/gone.htm");
    if (!listening)
        server.reset();

    showAndSettle();
    followLink(url);
    const QString before = ui.web1->toPlainText();
    WebDocument *document = ui.web1->Document();
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);
    QVERIFY(paneDownload());
    QSignalSpy failed(paneDownload(), &Download::failed);

    QVERIFY(failed.wait(20000));
    QTest::qWait(50);
    QCOMPARE(complete.count(), 0);
    QCOMPARE(ui.web1->Document(), document);
    QCOMPARE(ui.web1->toPlainText(), before);
    QVERIFY(!ui.web1->toPlainText().contains(QStringLiteral("ERRORPAGE")));
    delete window;
    window = nullptr;
}

// The charset comes from the answer's Content-Type: a UTF-8 page read as code page 936 would
// show other characters.
void tst_NotesPane::followedPageIsReadInTheCharsetItsAnswerNames()
{
    TestServer server;
    server.serve("/utf8.htm", QStringLiteral("<html><body>更新说明页</body></html>").toStdString(),
                 "text/html; charset=UTF-8");
    showAndSettle();
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);
    followLink(server.url("/utf8.htm"));
    QVERIFY(complete.wait(5000));
    QVERIFY2(ui.web1->toPlainText().contains(QStringLiteral("更新说明页")),
             qPrintable(ui.web1->toPlainText()));
    delete window;
    window = nullptr;
}

void tst_NotesPane::redirectedPageResolvesItsLinksWhereItLanded()
{
    TestServer server;
    server.redirect("/moved.htm", "/docs/page.htm");
    server.serve("/docs/page.htm", "<html><body><a href=\"next.htm\">NEXT</a></body></html>",
                 "text/html");
    server.serve("/docs/next.htm", "<html><body>NEXTPAGE</body></html>", "text/html");
    showAndSettle();
    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);
    followLink(server.url("/moved.htm"));
    QVERIFY(complete.wait(5000));
    QCOMPARE(complete.at(0).at(1).toString(), server.url("/docs/page.htm"));
    QCOMPARE(ui.web1->Document()->url(), QUrl(server.url("/docs/page.htm")));

    clickLink(QStringLiteral("NEXT"));
    QVERIFY(complete.wait(5000));
    QCOMPARE(server.hits("/docs/next.htm"), 1);
    QCOMPARE(server.hits("/next.htm"), 0);
    QVERIFY(ui.web1->toPlainText().contains(QStringLiteral("NEXTPAGE")));
    delete window;
    window = nullptr;
}

// A page still coming when the notes are cleared never replaces the blank page.
void tst_NotesPane::newerNavigationAbandonsTheOlder()
{
    TestServer server;
    TestServer::Stream slow;
    slow.body = "<html><body>LATEPAGE</body></html>";
    slow.contentType = "text/html";
    slow.declaredLength = static_cast<long long>(slow.body.size());
    slow.pieceSize = 8;
    slow.pauseMs = 100;
    server.serve("/slow.htm", slow);
    showAndSettle();
    followLink(server.url("/slow.htm"));
    QVERIFY(QTest::qWaitFor([&] { return server.hits("/slow.htm") == 1; }, 5000));

    QSignalSpy complete(ui.web1, &WebBrowser::DocumentComplete);
    window->ClearNotes();
    QVERIFY(complete.wait(2000));
    QTest::qWait(800); // longer than the page takes to come
    QCOMPARE(complete.count(), 1);
    QCOMPARE(complete.at(0).at(1).toString(), QStringLiteral("about:blank"));
    QVERIFY(ui.web1->toPlainText().trimmed().isEmpty());
    delete window;
    window = nullptr;
}

QTEST_MAIN(tst_NotesPane)
#include "tst_notespane.moc"
