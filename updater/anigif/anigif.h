#pragma once

#include "gifanimation.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;
class QPainter;

// An animated GIF picture on its container, with its own frame timer, loop counting, scaling modes,
// mirroring, drawing offsets and transparency: the parts of the container beneath the picture's
// transparent pixels show through.
//
// The container's scale is pixels: sizes and mouse positions this control reports are in pixels.
//
// The updater's progress bars use it with Stretch 0: the host shows progress by changing only the
// control's width, and a narrower control shows the left part of the moving bar. Set Stretch 0
// before loading: the default mode 1 fits the picture into the control's size at load.
class AniGIF : public QWidget
{
    Q_OBJECT
public:
    // A frame stays at least this long, in milliseconds, whatever the picture says.
    static constexpr int kMinDelayFloor = 10;
    static constexpr int kMinDelayCeiling = 32700;
    // Bytes a remote picture may have, and how long its download may stall.
    static constexpr qint64 kMaxRemoteBytes = 16 * 1024 * 1024;
    static constexpr int kRemoteTimeoutMs = 15000;

    explicit AniGIF(QWidget *parent = nullptr);
    ~AniGIF() override;

    // Loading. Each releases the earlier picture first; a failed load leaves the control empty.
    bool LoadAnimatedGIF_File(const QString &FileName);
    bool LoadAnimatedGIF_Array(const QByteArray &Bytes);
    // Starts downloading the address (http or https); the outcome arrives as RemoteLoadComplete
    // (then the picture loads unless the handler cancels) or RemoteLoadFailure. Empty does nothing.
    void LoadAnimatedGIF_Remote(const QString &RemotePath);

    // The picture: setting loads GIF bytes (empty clears the control); reading gives the current
    // frame as a one-image GIF, empty without a picture.
    QByteArray AnimatedGIF();
    void setAnimatedGIF(const QByteArray &gif);
    // The picture's bytes as loaded.
    QByteArray gifBytes() const { return m_animation.picture().bytes; }

    int FrameCount() const { return m_animation.frameCount(); }
    int ActualWidth() const { return m_animation.screenSize().width(); }
    int ActualHeight() const { return m_animation.screenSize().height(); }
    // The frame on show, 1-based; 0 without a picture.
    int currentFrame() const { return m_current; }

    int Stretch() const { return m_stretch; }
    void setStretch(int mode);
    int MinFrameDelay() const { return m_minFrameDelay; }
    void setMinFrameDelay(int Delay);
    int Loops() const { return m_loops; }
    void setLoops(int Count);
    int LoopsRemaining() const;
    int Mirrored() const { return m_mirrored; }
    void setMirrored(int MirrorStyle);
    int Action() const { return m_action; }
    void setAction(int Act);
    int DelayAnimation() const { return m_delayAnimation; }
    void setDelayAnimation(int Mode);
    int OffsetX() const { return m_offset.x(); }
    void setOffsetX(int NewOffset);
    int OffsetY() const { return m_offset.y(); }
    void setOffsetY(int NewOffset);
    QImage MouseIcon() const { return m_mouseIcon; }
    void setMouseIcon(const QImage &MousePic);
    int MousePointer() const { return m_mousePointer; }
    void setMousePointer(int Pointer);
    float scaleX() const { return m_scaleX; }
    float scaleY() const { return m_scaleY; }

    // Palettes as 0x00RRGGBB entries: frame 0 is the global one; a frame (1-based) must have its own.
    bool GetPalette(int FrameIndex, QList<quint32> &paletteEntries);
    bool SetPalette(int FrameIndex, const QList<quint32> &paletteEntries);

    void Refresh();

    // The properties a host window keeps between runs, each only when it differs from its default
    // ("GIF", the picture's bytes, whenever a picture is held). Reading matches names in any case;
    // a stored "Loops" overrides the picture's own count.
    QVariantMap writeProperties() const;
    void readProperties(const QVariantMap &stored);

    // What the control shows at the moment, as it would be painted on a transparent container.
    QImage snapshot();

    // The frame clock: how long the current frame stays (max of its delay and MinFrameDelay), whether
    // the timer runs, and one tick of it as the timer delivers it.
    int frameInterval() const;
    bool isTimerRunning() const { return m_timer.isActive(); }
    int timerInterval() const { return m_timer.interval(); }
    void tick();

Q_SIGNALS:
    void click();
    // Button: 1 left, 2 right, 4 middle; Shift: 1 shift, 2 control, 4 alt; X, Y in pixels.
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    void LoopsEnded();
    // Setting *Cancel to true discards the downloaded picture.
    void RemoteLoadComplete(float gifWidth, float gifHeight, bool *Cancel);
    void RemoteLoadFailure();
    // A property the host keeps was set: "AnimatedGIF", "Enabled", "Stretch", "Delay", ...
    void propertyChanged(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool loadBytes(const QByteArray &bytes);
    void release();
    void start();
    void stop();
    void pause();
    void advance();
    void applyStretch();
    void remoteFinished(QNetworkReply *reply);
    void updateCursor();
    void paintOn(QPainter &p);

    GifAnimation m_animation;
    QTimer m_timer;       // the frame timer, armed afresh for every frame
    QTimer m_decodeTimer; // decodes the frames after the first shortly after loading
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_remote;

    int m_current = 0;
    int m_passes = 0;
    int m_stretch = 1;
    int m_minFrameDelay = 50;
    int m_loops = 0;
    int m_mirrored = 0;
    int m_action = 0;
    int m_delayAnimation = 1;
    QPoint m_offset;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    QSize m_appliedSize; // the size the scaling mode gave the control last
    bool m_applying = false;
    QImage m_mouseIcon;
    int m_mousePointer = 0;
    Qt::MouseButtons m_pressed;
};
