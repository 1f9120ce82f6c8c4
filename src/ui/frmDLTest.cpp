#include "frmDLTest.h"

#include "AppDir.h"
#include "ClickLabel.h"
#include "FocusFollow.h"
#include "ShellOpen.h"
#include "StatusLine.h"
#include "WebBrowser.h"
#include "WebDocument.h"
#include "WindowAccessibility.h"
#include "WindowFonts.h"
#include "bkDLControl.h"
#include "controller/DownloadController.h"
#include "dcButton.h"
#include "save/SaveFolder.h"

#include <QImageReader>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cstdio>
#include <utility>

static void initArtResources()
{
    Q_INIT_RESOURCE(art);
}

namespace {

const QString kCaption = QStringLiteral("Norvel2009升级包下载器 2.0  — Quarvo安全网 制作 ");

const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);

// Texts written into the notes pane around the notes, in this order, one write each.
const char *const kNotesBefore[] = {"<style>",  "body   {   border: 0 }",    "</style>",
                                    "<center>", "<body scroll=no border:0>", "<FONT SIZE=2> "};
const char *const kNotesAfter[] = {"</FONT> ", "</body>", "</center>"};

QLabel *makeLabel(QLabel *label, const QRect &geometry, const QColor &color = QColor())
{
    label->setGeometry(geometry);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

// A PNG read by Qt's own reader alone. QIcon::addFile, and a reader left to detect the format,
// first ask every image plugin whether it reads the file, which loads all of them (and libjpeg)
// before the window can show; the background's GIF plugin is loaded by its suffix alone.
QImage readPng(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

frmDLTest::frmDLTest(const AppConfig &config, bkDLControl *component)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_config(config)
{
    initArtResources();
    setWindowTitle(kCaption);
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(readPng(QStringLiteral(":/art/icon-%1.png").arg(size))));
    setWindowIcon(icon);
    setFixedSize(447, 262);
    WindowAccessibility::install();
    setFont(WindowFonts::controlFont()); // every control inherits it

    createControls(component);
    // A progress step rewrites the status line; it is not announced (the strip's value is read
    // when asked for). These two bracket the controller's own handler, connected in between.
    // The controller takes the events' 64-bit forms: the counts of a package of 2 GiB or more.
    connect(DL, &bkDLControl::Progress64, this, [this] { m_progressStep = true; });
    m_controller = new DownloadController(*this, *DL, this);
    connect(DL, &bkDLControl::Started, m_controller, &DownloadController::DL_Started);
    connect(DL, &bkDLControl::MimeType, m_controller, &DownloadController::DL_MimeType);
    connect(DL, &bkDLControl::FileSize64, m_controller, &DownloadController::DL_FileSize);
    connect(DL, &bkDLControl::Progress64, m_controller, &DownloadController::DL_Progress);
    connect(DL, &bkDLControl::Completed64, m_controller, &DownloadController::DL_Completed);
    connect(DL, &bkDLControl::Failed, m_controller, &DownloadController::DL_Failed);
    connect(DL, &bkDLControl::Canceled, m_controller, &DownloadController::DL_Canceled);
    connect(DL, &bkDLControl::Retrying64, m_controller, &DownloadController::DL_Retrying);
    connect(DL, &bkDLControl::Progress64, this, [this] { m_progressStep = false; });
    connect(cmdbegin, &QPushButton::clicked, m_controller, &DownloadController::cmdbegin_Click);
    connect(cmdupdate, &QPushButton::clicked, m_controller, &DownloadController::cmdupdate_Click);
    connect(cmdrfwupdate, &QPushButton::clicked, m_controller,
            &DownloadController::cmdrfwupdate_Click);
    connect(cmdCancel, &QPushButton::clicked, m_controller, &DownloadController::cmdCancel_Click);
    connect(lblProg, &ClickLabel::clicked, m_controller, &DownloadController::lblProg_Click);
    // After the controller has shown the failure or the cancel: the focus goes to the check, so
    // that Enter tries again rather than cancelling nothing.
    connect(DL, &bkDLControl::Failed, this, [this] {
        // Unless the controller asked again at once (a package's address in the page's letter
        // case): then nothing has failed yet.
        if (DL->isRunning())
            return;
        lblProg->markFailure();
        focusCheckLater();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &frmDLTest::focusCheckLater);
    // The first frame shows what the check sets; the check's request, which loads libcurl and
    // the libraries it brings, waits until that frame is on the screen.
    DL->holdStart();
    Form_Load();
    warnWithoutChineseFace();
    m_focusFollow->focusFirstEnabled();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isVisible())
                afterFirstFrame(); // no frame is coming
        },
        Qt::QueuedConnection);
}

frmDLTest::~frmDLTest()
{
    // A running download's temporary may lie in the private folder of m_saveFolder: end the
    // download first, then remove the folder (Windows cannot remove a folder with a file open).
    delete DL;
    DL = nullptr;
}

void frmDLTest::createControls(bkDLControl *component)
{
    Label1 = makeLabel(new QLabel(QStringLiteral("最新版本："), this), {112, 80, 65, 17});

    // The pane's frame shows only the inner 209 x 33 pixels of the browser: its edges, where
    // frames and scroll bars would be drawn, lie outside the frame and are clipped away.
    Picture1 = new QWidget(this);
    Picture1->setGeometry(176, 72, 209, 33);
    Picture1->setAutoFillBackground(true);
    Picture1->setBackgroundRole(QPalette::Base);
    web1 = new WebBrowser(Picture1);
    web1->setGeometry(-16, -8, 241, 73);
    connect(web1, &WebBrowser::DocumentComplete, this, &frmDLTest::web1_DocumentComplete);
    connect(web1, &WebBrowser::NewWindow2, this, &frmDLTest::web1_NewWindow2);

    Label2 = makeLabel(new QLabel(QStringLiteral("升级进度："), this), {112, 128, 73, 17});
    lblProg = new StatusLine(this);
    makeLabel(lblProg, {184, 128, 241, 17}, kBlue);

    DL = component ? component : new bkDLControl;
    DL->setParent(this);
    DL->setPackageSigning(PackageSigning::of(m_config));
    DL->setGeometry(112, 160, 313, 7);

    cmdbegin = new dcButton(QStringLiteral("检 测"), this);
    cmdbegin->setGeometry(112, 208, 65, 23);
    cmdupdate = new dcButton(QStringLiteral("Norvel升级"), this);
    cmdupdate->setGeometry(192, 208, 65, 23);
    cmdrfwupdate = new dcButton(QStringLiteral("防火墙升级"), this);
    cmdrfwupdate->setGeometry(272, 208, 73, 25);
    cmdCancel = new dcButton(QStringLiteral("取 消"), this);
    cmdCancel->setGeometry(360, 208, 65, 23);

    Label3 = new ClickLabel(QStringLiteral("Quarvo安全网"), this);
    makeLabel(Label3, {16, 208, 65, 17}, kWhite);
    Label3->setToolTip(QStringLiteral("下载更新"));
    // Its text is a little wider than the label in the window's font.
    Label3->setFont(WindowFonts::fitted(font(), Label3->text(), Label3->width()));
    connect(Label3, &ClickLabel::clicked, this, &frmDLTest::Label3_Click);

    Label4 = makeLabel(new QLabel(QStringLiteral("2009.08.07"), this), {16, 232, 73, 17}, kWhite);

    lblexit = new ClickLabel(QStringLiteral("退 出>>"), this);
    makeLabel(lblexit, {376, 240, 49, 17}, kBlue);
    lblexit->setAlignment(Qt::AlignCenter);
    lblexit->setToolTip(QStringLiteral("关闭程序"));
    connect(lblexit, &ClickLabel::clicked, this, &frmDLTest::lblexit_Click);

    // The frame shows the browser from (16, 8) on; the notes stay inside what it shows, 2
    // pixels from its sides and bottom. A line's own leading keeps it off the top, and two lines
    // of notes then fit the 33 pixels.
    web1->setVisibleArea(QRect(QPoint(16, 8), Picture1->size()), QMargins(2, 0, 2, 2));
    // Screen readers name the notes pane and the strip after the labels beside them.
    Label1->setBuddy(web1);
    web1->setAccessibleName(Label1->text()); // a text view does not look for its label
    Label2->setBuddy(DL);

    // Tab goes through the buttons, the status line while it names a saved package, the links,
    // then the notes pane while it shows notes.
    const QList<QWidget *> order = {cmdbegin, cmdupdate, cmdrfwupdate, cmdCancel,
                                    lblProg,  Label3,    lblexit,      web1};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    m_focusFollow = new FocusFollow({cmdbegin, cmdupdate, cmdrfwupdate, cmdCancel}, this);

    const std::pair<QWidget *, const char *> names[] = {
        {Label1, "Label1"},       {Picture1, "Picture1"},   {web1, "web1"},
        {Label2, "Label2"},       {lblProg, "lblProg"},     {DL, "DL"},
        {cmdbegin, "cmdbegin"},   {cmdupdate, "cmdupdate"}, {cmdrfwupdate, "cmdrfwupdate"},
        {cmdCancel, "cmdCancel"}, {Label3, "Label3"},       {Label4, "Label4"},
        {lblexit, "lblexit"}};
    for (const auto &[control, name] : names)
        control->setObjectName(QLatin1String(name));
}

void frmDLTest::createHiddenStore()
{
    if (lstOut)
        return;
    // Kept below the client area: the window cannot grow, so they are never seen.
    Text1 = new QPlainTextEdit(this);
    Text1->setGeometry(32, 296, 393, 33);
    Text2 = new QPlainTextEdit(this);
    Text2->setGeometry(32, 336, 393, 33);
    lstOut = new QListWidget(this);
    lstOut->setGeometry(136, 368, 289, 62);
    lstOut->setSortingEnabled(false);
    lstOut->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text2->setObjectName(QStringLiteral("Text2"));
    lstOut->setObjectName(QStringLiteral("lstOut"));
    for (QWidget *hidden : {static_cast<QWidget *>(Text1), static_cast<QWidget *>(Text2),
                            static_cast<QWidget *>(lstOut)}) {
        hidden->setFocusPolicy(Qt::NoFocus);
        WindowAccessibility::hide(hidden);
        // A child made after its window was shown stays hidden unless shown itself.
        hidden->show();
    }
}

void frmDLTest::afterFirstFrame()
{
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    // The check first: it starts from the event loop, once the hidden controls are made (at
    // once, if the start logs a line).
    DL->releaseStart();
    createHiddenStore();
}

void frmDLTest::warnWithoutChineseFace()
{
    // Said once per run, not once per window.
    static bool said = false;
    if (said || WindowFonts::hasChineseFace())
        return;
    said = true;
    const QString text = QStringLiteral(
        "no Chinese font is installed: the window's texts show as boxes (install fonts-noto-cjk)");
    std::fprintf(stderr, "norvel-dl: %s\n", qPrintable(text));
    AddLog(text);
}

void frmDLTest::Form_Load()
{
    web1->setSilent(true);
    ClearNotes();
    m_appDir = applicationFolder();
    m_saveFolder = std::make_unique<SaveFolder>(m_appDir);
    setButtonEnabled(Button::Check, false);
    m_controller->cmdbegin_Click();
}

void frmDLTest::focusCheckLater()
{
    // Queued: after the command or event has set every button, and after FocusFollow has
    // settled a focus that a disabled button lost.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (cmdbegin->isEnabled())
                m_focusFollow->moveTo(cmdbegin);
        },
        Qt::QueuedConnection);
}

void frmDLTest::paintEvent(QPaintEvent *)
{
    // The picture drawn at twice the size on a screen scaled above 1, loaded when the window
    // first paints on such a screen (again if it moves to one of the other kind).
    const bool scaled = devicePixelRatioF() > 1.0;
    if (m_background.isNull() || (m_background.devicePixelRatio() > 1.0) != scaled) {
        m_background = QPixmap(scaled ? QStringLiteral(":/art/background@2x.gif")
                                      : QStringLiteral(":/art/background.gif"));
        m_background.setDevicePixelRatio(scaled ? 2.0 : 1.0);
    }
    QPainter painter(this);
    // At 1.25 or 1.5 the 2x picture is scaled down, smoothly rather than by dropping pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(0, 0, m_background);
    // The frame reaches the screen once this paint has returned to the event loop.
    if (!m_firstFrameSeen)
        QMetaObject::invokeMethod(this, &frmDLTest::afterFirstFrame, Qt::QueuedConnection);
}

void frmDLTest::AddLog(const QString &text)
{
    createHiddenStore();
    lstOut->addItem(QStringLiteral("> ") + text);
    const int n = lstOut->count() - 1;
    const int t = logTopRow();
    // The log keeps 17 rows below its top row before it scrolls; then the new line becomes the
    // 17th row from the top.
    if (n > t + 17)
        lstOut->scrollToItem(lstOut->item(n - 16), QAbstractItemView::PositionAtTop);
}

int frmDLTest::logTopRow() const
{
    if (!lstOut)
        return 0;
    // The list scrolls by whole rows, so its scroll position is the index of its top row; unlike
    // a hit test it does not wait for the list to lay out a row just added.
    return lstOut->verticalScrollBar()->value();
}

void frmDLTest::setStatus(const QString &text)
{
    if (m_progressStep)
        lblProg->setText(text);
    else
        lblProg->setStatus(text);
}

void frmDLTest::setStatusToolTip(const QString &text, bool opensFolder)
{
    lblProg->setToolTip(text);
    lblProg->setOpensFolder(opensFolder);
}

void frmDLTest::openFolder(const QString &folder)
{
    shellOpenFolder(folder);
}

QString frmDLTest::infoPageFolder()
{
    return m_saveFolder->forInfoPage();
}

QString frmDLTest::packageFolder()
{
    return m_saveFolder->forPackage();
}

dcButton *frmDLTest::button(Button role) const
{
    switch (role) {
    case Button::Check:
        return cmdbegin;
    case Button::Antivirus:
        return cmdupdate;
    case Button::Firewall:
        return cmdrfwupdate;
    case Button::Cancel:
        break;
    }
    return cmdCancel;
}

void frmDLTest::setButtonEnabled(Button role, bool enabled)
{
    button(role)->setEnabled(enabled);
}

QString frmDLTest::antivirusAddress() const
{
    return Text1 ? Text1->toPlainText() : QString();
}

QString frmDLTest::firewallAddress() const
{
    return Text2 ? Text2->toPlainText() : QString();
}

void frmDLTest::setPackageAddresses(const QString &antivirus, const QString &firewall)
{
    createHiddenStore();
    Text1->setPlainText(antivirus);
    Text2->setPlainText(firewall);
}

void frmDLTest::ClearNotes()
{
    web1->Navigate(QStringLiteral("about:blank"));
}

void frmDLTest::ShowNotes(const QString &notes)
{
    // One write per piece, each on the document the pane holds at that moment.
    for (const char *piece : kNotesBefore)
        web1->Document()->write(QString::fromUtf8(piece));
    web1->Document()->write(notes);
    for (const char *piece : kNotesAfter)
        web1->Document()->write(QString::fromUtf8(piece));
}

void frmDLTest::Label3_Click()
{
    shellOpen(m_config.homePageUrl);
}

void frmDLTest::lblexit_Click()
{
    close();
}

void frmDLTest::web1_DocumentComplete(QObject *browser, const QString &)
{
    if (browser != web1->Object() || !web1->Document())
        return; // a frame's document: the page's own scroll setting stands
    web1->Document()->body()->setScroll(QStringLiteral("no"));
}

void frmDLTest::web1_NewWindow2(QObject *, bool *cancel)
{
    *cancel = true;
}
