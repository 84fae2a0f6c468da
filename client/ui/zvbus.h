#pragma once

#include <QRect>
#include <QWidget>
#include <array>
#include <map>
#include <optional>

class QLabel;
class VistaForm;
class ZvTelecom;

// The bus window: a map of the city's districts and islands; a click on one asks the server to
// take the user there.
class ZvBus : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 454;
    static constexpr int kHeight = 428;
    static constexpr QPoint kPictureAt{7, 35};

    struct Area
    {
        int number;
        QRect rect; // on the map picture
    };
    static const std::array<Area, 16> kAreas;

    explicit ZvBus(ZvTelecom &telecom, QWidget *parent = nullptr);

    QLabel *picture() const { return m_picture; }
    VistaForm *frame() const { return m_frame; }
    // The area under a point of the map picture.
    static std::optional<int> areaAt(const QPoint &point);
    static QRect areaRect(int number);

    // The districts' names the resource tree gives for the map: "Street/M/bus.txt" under the
    // program directory, UTF-8, one "<area number><tab><name>" a line. Empty when there is none.
    static std::map<int, QString> districtNames(const QString &programDirectory);
    // The map shows these names over their areas.
    void setDistrictNames(const std::map<int, QString> &names);
    // An area's name as a screen reader says it: the district's name, or its number without one.
    QString districtName(int area) const;
    // Sends the trip; the window hides when it went out.
    void travel(int area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZvTelecom &m_telecom;
    VistaForm *m_frame;
    QLabel *m_picture;
    std::map<int, QString> m_names;
    std::optional<int> m_pressedArea; // the area the left button went down on
};
