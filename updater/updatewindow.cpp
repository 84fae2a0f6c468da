#include "updatewindow.h"

#include "anigif.h"
#include "command.h"
#include "desktop.h"
#include "updateflow.h"
#include "vistaform.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <cmath>

namespace {

// Twips to pixels for the window's design places (15 to the pixel, whole numbers here).
constexpr QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// The fonts the programs use for Korean.
QFont koreanFont(qreal points)
{
    QFont font;
    font.setFamilies({QStringLiteral("NanumGothic"), QStringLiteral("나눔고딕"), QStringLiteral("Baekmuk Gulim")});
    font.setPointSizeF(points);
    return font;
}

QLabel *picture(QWidget *parent, const char *name, const QRect &place, const QString &file)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setPixmap(QPixmap(file));
    return label;
}

QLabel *textLine(QWidget *parent, const char *name, const QRect &place, const QString &text, const char *colour,
                 qreal points)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(koreanFont(points));
    label->setStyleSheet(
        QStringLiteral("QLabel { background: transparent; color: %1; }").arg(QLatin1StringView(colour)));
    return label;
}

AniGIF *bar(QWidget *parent, const char *name, const QRect &place, const QString &file)
{
    auto *gif = new AniGIF(parent);
    gif->setObjectName(QString::fromLatin1(name));
    gif->setStretch(0);
    gif->LoadAnimatedGIF_File(file);
    gif->setGeometry(place);
    return gif;
}

// The bar's width for now ÷ max, in pixels; nothing when it cannot be one.
std::optional<int> barWidth(double now, double max)
{
    const double twipsWide = now / max * 100.0 * 62.1;
    if (!std::isfinite(twipsWide) || twipsWide < 0)
        return std::nullopt;
    return int(std::nearbyint(twipsWide / 15.0));
}

} // namespace

Update::Update(Desktop &desktop, const QString &updateBaseUrl, const QString &installDir, const QString &artDir,
               QWidget *parent)
    : QWidget(parent), m_desktop(desktop), m_flow(new UpdateFlow(desktop, updateBaseUrl, installDir, this))
{
    setObjectName(QStringLiteral("Update"));
    setWindowTitle(QStringLiteral("Velko"));
    setStyleSheet(QStringLiteral("Update { background: white; }"));
    // Borderless in its own frame, which it takes its size from; never resized by its edges.
    VistaForm::addMoveEnable(this, QStringLiteral("False"));
    m_frame = new VistaForm(this, QSize(kWidth, kHeight));
    setFixedSize(m_frame->size());
    QWidget *const inside = m_frame;
    const QDir art(artDir);

    m_image2 = picture(inside, "Image2", twips(105, 525, 6465, 2445), art.filePath(QStringLiteral("body.png")));
    m_installText = textLine(inside, "InstallText", twips(1920, 1800, 2850, 180), initialText(), "black", 9);
    setInstallText(initialText());
    m_progressBg1 =
        picture(inside, "progress_bg1", twips(240, 2040, 6210, 240), art.filePath(QStringLiteral("track.png")));
    m_progress1 = bar(inside, "progress1", twips(240, 2040, 6210, 240), art.filePath(QStringLiteral("progress.gif")));
    m_progressBg2 =
        picture(inside, "progress_bg2", twips(240, 2400, 6210, 240), art.filePath(QStringLiteral("track.png")));
    m_progress2 = bar(inside, "progress2", twips(240, 2400, 6210, 240), art.filePath(QStringLiteral("progress.gif")));
    m_installSubText = textLine(inside, "InstallSubText", twips(240, 2715, 6195, 255), QString(), "#808080", 8.25);

    m_updateButton = new Command(QStringLiteral("업데이트"), inside);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->setGeometry(twips(4800, 720, 1575, 375));
    m_updateButton->hide();
    connect(m_updateButton, &Command::clicked, this, &Update::updateButtonClick);

    connect(m_flow, &UpdateFlow::installTextChanged, this, &Update::setInstallText);
    connect(m_flow, &UpdateFlow::installSubTextChanged, m_installSubText, &QLabel::setText);
    connect(m_flow, &UpdateFlow::progressVal1, this, &Update::progressVal1);
    connect(m_flow, &UpdateFlow::progressVal2, this, &Update::progressVal2);
}

Update::~Update() = default;

void Update::setInstallText(const QString &text)
{
    // Sizes itself to its text, keeping its left edge and its line.
    m_installText->setText(text);
    const QSize fits = m_installText->sizeHint();
    m_installText->setGeometry(m_installText->x(), m_installText->y(), fits.width(), m_installText->height());
}

void Update::progressVal1(double now, double max)
{
    if (const auto width = barWidth(now, max))
        m_progress1->resize(*width, m_progress1->height());
}

void Update::progressVal2(double now, double max)
{
    if (const auto width = barWidth(now, max))
        m_progress2->resize(*width, m_progress2->height());
}

void Update::updateButtonClick()
{
    m_flow->run();
}

bool Update::event(QEvent *event)
{
    // The first activation presses the button, once the activation itself is over.
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        QTimer::singleShot(0, this, &Update::updateButtonClick);
    }
    return QWidget::event(event);
}

void Update::closeEvent(QCloseEvent *event)
{
    // Ends the program at once, in the middle of a download too: the transfer is given up and
    // leaves the old file as it was. The installation is not known to be current and the client
    // is not started, so this is not the normal end.
    event->accept();
    m_flow->stop();
    m_desktop.endProgram(UpdateFlow::kExitClosed);
}
