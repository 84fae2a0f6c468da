#pragma once

#include "streetfont.h"
#include "zvres.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <array>
#include <optional>
#include <vector>

class PictureLoader;

// One avatar slot. Text fields hold the server's text as received; an avatar is present exactly
// while `name` is not empty.
struct AvatarSlot
{
    QString name;
    QString level;
    QString stand;
    QString body;
    std::array<QString, 5> layers;
    QString x;
    QString y;
    double depth = 0; // y read as a number for the depth sort; NaN when it does not read

    // Placement worked out by avatar_draw. Pixels may be fractional; they are rounded when painted.
    std::optional<double> leftPx;
    std::optional<double> topPx;
    double tagRise = 0;     // twips
    double bubbleShift = 0; // twips
    bool composed = false;
    Composite composite; // null until composed, and again after avatar_close

    // What the slot's name tag, level holder and bubble labels hold (twips).
    QString tagText;
    double tagWidth = 0; // twips, measured when tagText last changed
    double tagLeft = 0;
    double tagTop = 0;
    double iconLeft = 0;
    double iconTop = 0;

    QString bubbleLine1; // empty: no bubble
    QString bubbleLine2; // empty: one line
    QRgb bubbleColor = 0xff000000;
    std::optional<int> bubbleAge; // ticks of 100 ms; empty counts as young

    bool present() const { return !name.isEmpty(); }
};

// One item slot; present while `img` is not empty.
struct ItemSlot
{
    QString img;
    QString title;
    QString x;
    QString y;
    double depth = 0;     // y read as a number for the depth sort; NaN when it does not read
    double titleLeft = 0; // twips
    double titleTop = 0;
    QRectF clickArea; // twips, the item's 450 x 450 click target
    bool clickVisible = false;

    bool present() const { return !img.isEmpty(); }
};

// The notice banner over the street, aged by the chat_hide tick.
struct Banner
{
    bool visible = false;
    QString text;
    QRgb colour = 0xffffffff;
    int widthTwips = 0;     // the label's width plus the frame's 60 twips
    std::optional<int> age; // ticks of 100 ms; empty counts as expired
};

// The lines a chat text shows in a bubble.
struct BubbleText
{
    QString line1;
    QString line2;
};
BubbleText splitBubbleText(const QString &text);

// A colour number of the service (red in the lowest byte, 0 to 0xFFFFFF); nothing when it does not
// read as one.
std::optional<QRgb> readColourNumber(const QString &text);

// The client's picture of the street: avatar and item tables of 10001 slots, the last-slot numbers,
// the map, the notice banner and the picture store. Every operation takes the server's fields as
// text, does its steps one by one (a step whose input does not read is skipped) and ends with a
// redraw request.
class World : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSlotCount = 10001; // slots 0 to 10000
    static constexpr int kStreetWidthPx = 809;
    static constexpr int kStreetHeightPx = 433;
    static constexpr int kChatHideTicksToExpire = 70;
    static constexpr int kExpired = 100;

    World(const QString &programDirectory, PictureLoader &loader, QObject *parent = nullptr);

    // Server operations.
    void avatar_draw(const QString &draw_no, const QString &draw_name, const QString &draw_level, const QString &draw_x,
                     const QString &draw_y, const QString &draw_avatar, const QString &draw_avatar1,
                     const QString &draw_avatar2, const QString &draw_avatar3, const QString &draw_avatar4,
                     const QString &draw_avatar5, const QString &draw_stand);
    void item_draw(const QString &draw_no, const QString &draw_img, const QString &draw_name, const QString &draw_x,
                   const QString &draw_y);
    void item_hide(const QString &draw_no);
    void avatar_close(const QString &draw_no);

    // The speaker's bubble: at most two lines of the text, in the colour given as a colour number
    // (red in the lowest byte); an unreadable colour keeps the previous one.
    void showSpeechBubble(int slot, const QString &text, const QString &colour);
    // The first present avatar, in slot order, whose name is exactly this one.
    std::optional<int> speakerSlot(const QString &name) const;

    // One tick of the 100 ms chat_hide timer: ages bubbles and the notice banner.
    void chatHideTick();

    // The notice banner: shown with the text in the colour given as a colour number, age 0.
    void showBanner(const QString &text, const QString &colour);
    void hideBanner();
    const Banner &banner() const { return m_banner; }

    // A change of street: item_hide and avatar_close for every slot up to the last-slot numbers.
    void clearStreet();
    // The street shows black until its picture is loaded.
    void showBlackStreet();
    void setMap(const QString &mapNo, const QString &mapName);
    // Street/M/<map_no>.map as the street's background; a picture that does not read keeps the
    // background as it was.
    bool loadMapPicture();

    // Reading the state.
    const AvatarSlot &avatar(int slot) const { return m_avatars[static_cast<size_t>(slot)]; }
    const ItemSlot &item(int slot) const { return m_items[static_cast<size_t>(slot)]; }
    qint16 avatar_last_no() const { return m_avatarLastNo; }
    qint16 item_last_no() const { return m_itemLastNo; }
    const QString &map_no() const { return m_mapNo; }
    const QString &map_name() const { return m_mapName; }
    const QImage &background() const { return m_background; }
    const ZvRes &res() const { return m_res; }
    ZvRes &res() { return m_res; }
    const StreetFont &font() const { return m_font; }

    // Present slots in painting order: the exchange sort of the street by y, run over the present
    // slots in slot order. The painter walks these lists from the end, so higher rows come first.
    std::vector<int> avatarDepthOrder() const;
    std::vector<int> itemDepthOrder() const;

Q_SIGNALS:
    // Something that must be seen changed; any number of these make one repaint.
    void redrawRequested();
    void bannerChanged();

private:
    static std::optional<int> readSlot(QStringView text);
    static void raiseLastNo(qint16 &lastNo, const QString &draw_no);
    void requestRedraw() { Q_EMIT redrawRequested(); }
    void rebuild(AvatarSlot &slot, const QString &draw_name, const QString &draw_level, const QString &draw_avatar,
                 const std::array<QString, 5> &layers);
    void dropComposite(AvatarSlot &slot);

    StreetFont m_font;
    ZvRes m_res;
    std::vector<AvatarSlot> m_avatars;
    std::vector<ItemSlot> m_items;
    qint16 m_avatarLastNo = 0;
    qint16 m_itemLastNo = 0;
    QString m_mapNo;
    QString m_mapName;
    QImage m_background;
    Banner m_banner;
};
