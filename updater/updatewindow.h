#pragma once

#include <QString>
#include <QWidget>

class AniGIF;
class Command;
class Desktop;
class QLabel;
class UpdateFlow;
class VistaForm;

// The updater's one window (form `Update`): borderless in its skinned frame, the body artwork, the
// status line, the two bars over their tracks and the file line. It starts the update by itself
// the first time it is activated, and closing it ends the program at once.
class Update : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 445;  // the frame's 6675 twips
    static constexpr int kHeight = 209; // the frame's 3135 twips
    static constexpr int kBarWidth = 414;
    static QString initialText() { return QStringLiteral("Velko Update Program Running"); }

    // Where the artwork compiled into the program is.
    static constexpr const char *kArtDir = ":/UpdateArt";
    // `artDir` holds body.png, track.png and progress.gif.
    Update(Desktop &desktop, const QString &updateBaseUrl, const QString &installDir, const QString &artDir,
           QWidget *parent = nullptr);
    ~Update() override;

    UpdateFlow &flow() { return *m_flow; }
    VistaForm *frame() const { return m_frame; }
    QLabel *image2() const { return m_image2; }
    QLabel *installText() const { return m_installText; }
    QLabel *installSubText() const { return m_installSubText; }
    QLabel *progressBg1() const { return m_progressBg1; }
    QLabel *progressBg2() const { return m_progressBg2; }
    AniGIF *progress1() const { return m_progress1; }
    AniGIF *progress2() const { return m_progress2; }
    Command *updateButton() const { return m_updateButton; }

    // A bar's width: now ÷ max of its full length; a value that cannot be a width leaves it.
    void progressVal1(double now, double max);
    void progressVal2(double now, double max);

    // Pressing the hidden button in code: the update, once.
    void updateButtonClick();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setInstallText(const QString &text);

    Desktop &m_desktop;
    UpdateFlow *m_flow;
    VistaForm *m_frame;
    QLabel *m_image2;
    QLabel *m_installText;
    QLabel *m_installSubText;
    QLabel *m_progressBg1;
    QLabel *m_progressBg2;
    AniGIF *m_progress1;
    AniGIF *m_progress2;
    Command *m_updateButton;
    bool m_activated = false;
};
