/*
 * A widget that shows an animated GIF and reports mouse input, property changes and remote-load
 * results to its host through signals. Pictures arrive from a file, a byte array, stored
 * properties or an HTTP(S) download, and every path ends in loadBytes. loadBytes resets state
 * through release, loads into m_animation, applies the stretch mode and, depending on
 * DelayAnimation, starts playback. Playback runs on a single-shot timer that tick re-arms for each
 * frame's delay, while m_action records 0 stopped, 1 playing and 2 paused. applyStretch turns the
 * stretch mode into a widget size and scale factors, which paintOn uses to draw the current
 * frame's canvas.
 */
#include "anigif.h"

#include "gifencoder.h"

#include <QFile>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Bitmask of buttons: 1 left, 2 right, 4 middle; e.g. left with middle gives 5.
int buttonCode(Qt::MouseButtons buttons)
{
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
           (buttons & Qt::MiddleButton ? 4 : 0);
}

// Bitmask of modifiers: 1 Shift, 2 Control, 4 Alt.
int shiftCode(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

// The pointer shapes by number; 0 leaves the container's pointer, 99 is the custom MouseIcon.
Qt::CursorShape pointerShape(int pointer)
{
    // Numbers 4 and 5 have no case and fall to the arrow, like any number out of range.
    switch (pointer) {
    case 1:
        return Qt::ArrowCursor;
    case 2:
        return Qt::CrossCursor;
    case 3:
        return Qt::IBeamCursor;
    case 6:
        return Qt::SizeBDiagCursor;
    case 7:
        return Qt::SizeVerCursor;
    case 8:
        return Qt::SizeFDiagCursor;
    case 9:
        return Qt::SizeHorCursor;
    case 10:
        return Qt::UpArrowCursor;
    case 11:
        return Qt::WaitCursor;
    case 12:
        return Qt::ForbiddenCursor;
    case 13:
        return Qt::BusyCursor;
    case 14:
        return Qt::WhatsThisCursor;
    case 15:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

AniGIF::AniGIF(QWidget *parent) : QWidget(parent)
{
    // Mouse tracking makes MouseMove fire without a button held.
    setMouseTracking(true);
    m_timer.setSingleShot(true);
    // A precise timer keeps frame delays of a few tens of milliseconds from being coarsened.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AniGIF::tick);
    m_decodeTimer.setSingleShot(true);
    m_decodeTimer.setInterval(20);
    // After a delayed load, the remaining frames are decoded in one call 20 ms later.
    connect(&m_decodeTimer, &QTimer::timeout, this, [this] { m_animation.decodeRemaining(); });
}

AniGIF::~AniGIF()
{
    // Disconnecting first keeps the finished signal that abort raises from reaching remoteFinished
    // during destruction.
    if (m_remote) {
        m_remote->disconnect(this);
        m_remote->abort();
    }
}

// ---- loading

bool AniGIF::LoadAnimatedGIF_File(const QString &FileName)
{
    // Read at most one byte past the bound: a device or a growing file never ends.
    QFile file(FileName);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(Gif::kMaxBytes + 1) : QByteArray();
    if (bytes.isEmpty() || bytes.size() > Gif::kMaxBytes) {
        // A failed read also clears the picture currently shown.
        release();
        return false;
    }
    return loadBytes(bytes);
}

bool AniGIF::LoadAnimatedGIF_Array(const QByteArray &Bytes)
{
    return loadBytes(Bytes);
}

bool AniGIF::loadBytes(const QByteArray &bytes)
{
    release();
    // Any nonzero DelayAnimation passes false to load and, for multi-frame pictures, leaves the
    // rest to the 20 ms decode timer.
    const bool delayed = m_delayAnimation != 0;
    if (!m_animation.load(bytes, !delayed)) {
        // Releases again so the control ends empty after a failed load.
        release();
        return false;
    }
    m_current = 1;
    m_passes = 0;
    // The picture's own loop count replaces the property; readProperties reapplies a stored count
    // after this.
    m_loops = m_animation.picture().loopCount;
    if (delayed && FrameCount() > 1)
        m_decodeTimer.start();
    // Modes 1, 3 and 4 size the control to the new picture at once; mode 2 only scales it into
    // the control; mode 0 leaves the size to the host until it next resizes the control.
    m_appliedSize = {};
    if (m_stretch != 0)
        applyStretch();
    update();
    // Modes 0 and 1 start playing at once; modes 2 and 3 leave the new picture on frame 1 until
    // started.
    if (m_delayAnimation < 2)
        start();
    return true;
}

void AniGIF::release()
{
    m_timer.stop();
    m_decodeTimer.stop();
    m_animation.clear();
    m_current = 0;
    m_passes = 0;
    // Action 0 means stopped, so a later start is not refused as already playing.
    m_action = 0;
    m_scaleX = m_scaleY = 1.0f;
    update();
}

void AniGIF::LoadAnimatedGIF_Remote(const QString &RemotePath)
{
    if (RemotePath.isEmpty())
        return;
    // Only one download is in flight at a time: a new request cancels the old one, whose signals
    // are disconnected first so they are dropped.
    if (m_remote) {
        m_remote->disconnect(this);
        m_remote->abort();
        m_remote->deleteLater();
    }
    const QUrl url(RemotePath);
    // Only http and https URLs are accepted. The failure signal is queued so the caller sees it
    // after this call returns, as it would for a real download.
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")) {
        QMetaObject::invokeMethod(this, &AniGIF::RemoteLoadFailure, Qt::QueuedConnection);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Redirects are followed only when they do not go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kRemoteTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    reply->setObjectName(u"remoteGIF"_s);
    m_remote = reply;
    // Aborts as soon as the received bytes or the announced total pass kMaxRemoteBytes, and the
    // abort then reaches remoteFinished as an error.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > kMaxRemoteBytes || total > kMaxRemoteBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { remoteFinished(reply); });
}

void AniGIF::remoteFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // A reply replaced by a later request is dropped silently, though it is still scheduled for
    // deletion above.
    if (reply != m_remote)
        return;
    m_remote = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The size bound is checked here too: a body that arrives with its headers in one read is
    // complete before any progress report could stop it.
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->read(kMaxRemoteBytes + 1) : QByteArray();
    if (status < 200 || status > 299 || body.size() < 15 || body.size() > kMaxRemoteBytes || !Gif::hasHeader(body)) {
        Q_EMIT RemoteLoadFailure();
        return;
    }
    // Width and height are read little-endian from bytes 6..9 of the GIF header before loading;
    // e.g. bytes 0x90 0x01 give 400.
    const int gifWidth = uchar(body[6]) | (uchar(body[7]) << 8);
    const int gifHeight = uchar(body[8]) | (uchar(body[9]) << 8);
    bool cancel = false;
    // The host may set cancel to keep the current picture and skip loading this one.
    Q_EMIT RemoteLoadComplete(float(gifWidth), float(gifHeight), &cancel);
    if (cancel)
        return;
    if (!loadBytes(body))
        Q_EMIT RemoteLoadFailure();
}

QByteArray AniGIF::AnimatedGIF()
{
    if (m_animation.isNull())
        return {};
    // Re-encodes only the current frame as a single-image GIF, with mirroring applied to its
    // indexes.
    QImage indexes = m_animation.frameIndexes(m_current);
    if (indexes.isNull())
        return {};
    if (m_mirrored)
        indexes = indexes.mirrored(m_mirrored & 1, m_mirrored & 2);
    const Gif::Frame &frame = m_animation.frame(m_current);
    return GifEncoder::encodeStill(indexes, m_animation.framePalette(m_current),
                                   frame.hasTransparency ? frame.transparentIndex : -1);
}

void AniGIF::setAnimatedGIF(const QByteArray &gif)
{
    Q_EMIT propertyChanged(u"AnimatedGIF"_s);
    // Empty bytes clear the control instead of failing a load.
    if (gif.isEmpty())
        release();
    else
        loadBytes(gif);
}

// ---- properties

void AniGIF::setStretch(int mode)
{
    // Out-of-range modes are ignored without a signal.
    if (mode < 0 || mode > 4)
        return;
    Q_EMIT propertyChanged(u"Stretch"_s);
    // Playback is paused around the resize, and the saved action is then reapplied through
    // setAction.
    const int previous = m_action;
    pause();
    m_stretch = mode;
    m_appliedSize = {};
    applyStretch();
    setAction(previous);
    // While playing, the next tick repaints anyway.
    if (m_action != 1)
        update();
}

void AniGIF::setMinFrameDelay(int Delay)
{
    Q_EMIT propertyChanged(u"Delay"_s);
    // frameInterval uses this clamped value as the lower bound of every frame delay.
    m_minFrameDelay = std::clamp(Delay, kMinDelayFloor, kMinDelayCeiling);
}

void AniGIF::setLoops(int Count)
{
    Q_EMIT propertyChanged(u"Loops"_s);
    // Negative counts become positive, and INT_MIN, which has no positive int, maps to INT_MAX; 0
    // means tick never stops at a wrap.
    m_loops = Count == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(Count);
}

int AniGIF::LoopsRemaining() const
{
    if (m_animation.isNull())
        return -1;
    // A count of 0 means endless and is reported as 0; otherwise completed passes are subtracted,
    // e.g. 3 loops after one wrap leaves 2.
    return m_loops == 0 ? 0 : m_loops - m_passes;
}

void AniGIF::setMirrored(int MirrorStyle)
{
    if (MirrorStyle < 0 || MirrorStyle > 3)
        return;
    Q_EMIT propertyChanged(u"Mirrored"_s);
    const bool running = m_action == 1;
    pause();
    m_mirrored = MirrorStyle;
    if (running)
        start();
    else
        update();
}

void AniGIF::setDelayAnimation(int Mode)
{
    // -1 is accepted as 1.
    if (Mode == -1)
        Mode = 1;
    if (Mode < 0 || Mode > 3)
        return;
    Q_EMIT propertyChanged(u"DelayAnimation"_s);
    m_delayAnimation = Mode;
}

void AniGIF::setOffsetX(int NewOffset)
{
    m_offset.setX(NewOffset);
    if (m_action != 1)
        update();
}

void AniGIF::setOffsetY(int NewOffset)
{
    m_offset.setY(NewOffset);
    if (m_action != 1)
        update();
}

void AniGIF::setMouseIcon(const QImage &MousePic)
{
    Q_EMIT propertyChanged(u"MouseIcon"_s);
    m_mouseIcon = MousePic;
    if (MousePic.isNull())
        m_mousePointer = 0;
    updateCursor();
}

void AniGIF::setMousePointer(int Pointer)
{
    m_mousePointer = Pointer;
    updateCursor();
}

void AniGIF::updateCursor()
{
    // Pointer 0, and 99 without an icon, both fall back to the container's pointer.
    if (m_mousePointer == 99 && !m_mouseIcon.isNull())
        setCursor(QCursor(QPixmap::fromImage(m_mouseIcon)));
    else if (m_mousePointer == 0 || m_mousePointer == 99)
        unsetCursor();
    else
        setCursor(pointerShape(m_mousePointer));
}

// ---- palettes

bool AniGIF::GetPalette(int FrameIndex, QList<quint32> &paletteEntries)
{
    // Index 0 reads palette 0; a frame index reads the palette that frame refers to, and fails
    // when that is 0.
    if (m_animation.isNull() || FrameIndex < 0 || FrameIndex > FrameCount())
        return false;
    const int palette = FrameIndex == 0 ? 0 : m_animation.frame(FrameIndex).palette;
    if (FrameIndex > 0 && palette == 0)
        return false;
    const QList<QRgb> &table = m_animation.palette(palette);
    paletteEntries.resize(table.size());
    for (qsizetype i = 0; i < table.size(); ++i)
        paletteEntries[i] = table.at(i) & 0x00ffffff;
    return true;
}

bool AniGIF::SetPalette(int FrameIndex, const QList<quint32> &paletteEntries)
{
    if (m_animation.isNull() || FrameIndex < 0 || FrameIndex > FrameCount())
        return false;
    const int palette = FrameIndex == 0 ? 0 : m_animation.frame(FrameIndex).palette;
    if (FrameIndex > 0 && palette == 0)
        return false;
    QList<QRgb> entries;
    // Entries go in as given, alpha bits included.
    for (const quint32 entry : paletteEntries)
        entries.append(QRgb(entry));
    m_animation.setPalette(palette, entries);
    update();
    return true;
}

void AniGIF::Refresh()
{
    // repaint paints immediately, unlike the queued update used elsewhere.
    repaint();
}

// ---- kept with the host

QVariantMap AniGIF::writeProperties() const
{
    QVariantMap out;
    if (!m_animation.isNull())
        out.insert(u"GIF"_s, gifBytes());
    // Only values that differ from their defaults are stored; readProperties uses the same
    // defaults, so omitted keys round-trip.
    auto keep = [&out](const QString &name, const QVariant &value, const QVariant &byDefault) {
        if (value != byDefault)
            out.insert(name, value);
    };
    keep(u"Enabled"_s, !testAttribute(Qt::WA_Disabled), true);
    keep(u"Stretch"_s, m_stretch, 1);
    keep(u"Delay"_s, m_minFrameDelay, 50);
    keep(u"Loops"_s, m_loops, 0);
    keep(u"Mirror"_s, m_mirrored, 0);
    keep(u"DelayLoad"_s, m_delayAnimation, 1);
    keep(u"MousePointer"_s, m_mousePointer, 0);
    keep(u"OffsetX"_s, m_offset.x(), 0);
    keep(u"OffsetY"_s, m_offset.y(), 0);
    if (!m_mouseIcon.isNull())
        out.insert(u"MouseIcon"_s, m_mouseIcon);
    return out;
}

void AniGIF::readProperties(const QVariantMap &stored)
{
    QVariantMap byName;
    // Keys are matched without regard to case.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        byName.insert(it.key().toLower(), it.value());
    auto number = [&byName](const char *name, int byDefault) {
        const QVariant value = byName.value(QString::fromLatin1(name));
        bool ok = false;
        const int n = value.toInt(&ok);
        return ok ? n : byDefault;
    };
    // How the picture loads and shows depends on these, so they come first; the stored loop count
    // comes after the picture, whose own count it overrides.
    setEnabled(byName.value(u"enabled"_s, true).toBool());
    setDelayAnimation(number("delayload", 1));
    setStretch(number("stretch", 1));
    setMinFrameDelay(number("delay", 50));
    setMirrored(number("mirror", 0));
    // Set directly, bypassing setOffsetX and setOffsetY and their repaints.
    m_offset = QPoint(number("offsetx", 0), number("offsety", 0));
    setMouseIcon(byName.value(u"mouseicon"_s).value<QImage>());
    setMousePointer(number("mousepointer", 0));
    const QByteArray gif = byName.value(u"gif"_s).toByteArray();
    if (gif.isEmpty())
        release();
    else
        loadBytes(gif);
    // Only an explicitly stored loop count overrides the one the picture just loaded.
    if (byName.contains(u"loops"_s))
        setLoops(number("loops", 0));
}

// ---- animation

int AniGIF::frameInterval() const
{
    // With no valid current frame, the minimum delay alone is used.
    if (m_current < 1 || m_current > FrameCount())
        return m_minFrameDelay;
    return std::max(m_animation.frame(m_current).delay, m_minFrameDelay);
}

void AniGIF::setAction(int Act)
{
    // Ignored with no picture loaded, as are actions outside 0..4.
    if (m_animation.isNull() || Act < 0 || Act > 4)
        return;
    switch (Act) {
    case 0:
        stop();
        break;
    case 1:
        start();
        break;
    case 2:
        pause();
        break;
    case 3:
        advance();
        break;
    case 4:
        stop();
        start();
        break;
    }
}

void AniGIF::start()
{
    // Single-frame pictures never start the timer, and a call while already playing does not
    // restart the interval.
    if (m_animation.isNull() || FrameCount() < 2 || m_action == 1)
        return;
    m_action = 1;
    m_timer.start(frameInterval());
}

void AniGIF::stop()
{
    m_timer.stop();
    m_passes = 0;
    m_current = 1;
    m_action = 0;
    update();
}

void AniGIF::pause()
{
    if (m_action == 0)
        return;
    m_timer.stop();
    m_action = 2;
}

void AniGIF::advance()
{
    m_timer.stop();
    // Wraps the last frame back to the first; e.g. with 5 frames, 5 becomes 1.
    m_current = m_current % FrameCount() + 1;
    m_action = 2;
    update();
}

void AniGIF::tick()
{
    if (m_animation.isNull())
        return;
    bool wrapped = false;
    if (++m_current > FrameCount()) {
        m_current = 1;
        wrapped = true;
    }
    bool stopped = false;
    // A single frame counts as one finished pass and ends playback.
    if (FrameCount() == 1) {
        m_passes = 1;
        stopped = true;
    } else if (wrapped && m_loops != 0) {
        // At or past the count: a count lowered while running stops at the next wrap, not never.
        if (++m_passes >= m_loops) {
            m_passes = 0;
            stopped = true;
        }
    }
    update();
    if (!stopped) {
        m_timer.start(frameInterval());
        return;
    }
    // Ending playback emits LoopsEnded once, with frame 1 shown after the wrap.
    m_timer.stop();
    m_action = 0;
    Q_EMIT LoopsEnded();
}

// ---- size and drawing

void AniGIF::applyStretch()
{
    // m_applying stops the resize below from re-entering through resizeEvent, and m_appliedSize
    // skips a size that was already handled.
    if (m_animation.isNull() || m_applying || size() == m_appliedSize)
        return;
    const int W = width();
    const int H = height();
    const double w = ActualWidth();
    const double h = ActualHeight();
    double sx = 1.0;
    double sy = 1.0;
    QSize target;
    switch (m_stretch) {
    case 0:
        // Mode 0 never scales; it only shrinks the control to the picture where the picture is
        // smaller.
        target = QSize(std::min(W, int(w)), std::min(H, int(h)));
        break;
    case 1:
    case 3: {
        // Aspect-preserving fit, e.g. a 400x200 control with a 100x100 picture gives s = 2. Mode 1
        // scales to 200x200, while mode 3 applies s only when it is at most 1, so the picture
        // stays 100x100.
        const double s = std::min(W / w, H / h);
        if (m_stretch == 1 || s <= 1.0)
            sx = sy = s;
        target = QSize(int(std::lround(w * sx)), int(std::lround(h * sy)));
        break;
    }
    // Mode 2 keeps the control's size and stretches each axis independently.
    case 2:
        sx = W / w;
        sy = H / h;
        target = size();
        break;
    case 4:
        // Mode 4 sizes the control to the picture at scale 1.
        target = QSize(int(w), int(h));
        break;
    }
    m_scaleX = float(sx);
    m_scaleY = float(sy);
    // Recorded before resizing so the resulting resizeEvent finds this size already applied.
    m_appliedSize = target;
    if (target != size()) {
        m_applying = true;
        resize(target);
        m_applying = false;
    }
}

QImage AniGIF::snapshot()
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintOn(p);
    return image;
}

void AniGIF::paintOn(QPainter &p)
{
    const QImage &canvas = m_animation.canvas(m_current);
    if (canvas.isNull())
        return;
    const QImage shown = m_mirrored ? canvas.mirrored(m_mirrored & 1, m_mirrored & 2) : canvas;
    if (m_scaleX == 1.0f && m_scaleY == 1.0f) {
        // Unscaled drawing clips the source to the control's size.
        p.drawImage(m_offset, shown, QRect(QPoint(0, 0), size()));
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Offsets are scaled along with the picture, so they count in picture pixels.
        p.drawImage(QRectF(m_offset.x() * m_scaleX, m_offset.y() * m_scaleY, shown.width() * m_scaleX,
                           shown.height() * m_scaleY),
                    shown);
    }
}

void AniGIF::paintEvent(QPaintEvent *)
{
    if (m_animation.isNull())
        return;
    QPainter p(this);
    paintOn(p);
}

void AniGIF::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyStretch();
}

void AniGIF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Resumes any paused animation on show, including one paused by hideEvent.
    if (m_action == 2)
        start();
}

void AniGIF::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_action == 1)
        pause();
}

void AniGIF::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        Q_EMIT propertyChanged(u"Enabled"_s);
}

void AniGIF::mousePressEvent(QMouseEvent *event)
{
    // Pressed buttons are remembered so that click fires only when a release follows a press on
    // this control.
    m_pressed |= event->button();
    Q_EMIT MouseDown(buttonCode(event->button()), shiftCode(event->modifiers()), float(event->position().x()),
                     float(event->position().y()));
}

void AniGIF::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed & event->button();
    m_pressed &= ~event->button();
    Q_EMIT MouseUp(buttonCode(event->button()), shiftCode(event->modifiers()), float(event->position().x()),
                   float(event->position().y()));
    // click needs a left press and release with the pointer still inside the control.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT click();
}

void AniGIF::mouseMoveEvent(QMouseEvent *event)
{
    // buttons() reports every held button, since a move has no single triggering button.
    Q_EMIT MouseMove(buttonCode(event->buttons()), shiftCode(event->modifiers()), float(event->position().x()),
                     float(event->position().y()));
}
