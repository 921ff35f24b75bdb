#pragma once

#include <QStringView>
#include <QWidget>

class QLabel;
class QPushButton;

namespace Help {

// The maker's credit and addresses, kept here so they change in one place. The e-mail label is
// 1455 twips wide, so the address has to fit in it at 9 pt.
namespace AboutText {
inline constexpr QStringView Credit = u"Kelvane 開発チーム\n(c) Kelvane developers";
inline constexpr QStringView EMail = u"klv@example.org";
inline constexpr QStringView WebPage = u"https://kelvane.example.org/";
}  // namespace AboutText

// The version window: name, version, credit and the e-mail and web links. It has no owner and
// no close box; only its button closes it, and it is deleted on closing.
class About : public QWidget {
    Q_OBJECT
public:
    // Sizes are laid out for logicalDpi, or for the screen's logical DPI when it is 0.
    explicit About(qreal logicalDpi = 0);

    void Label7_Click();
    void Label8_Click();
    void Command1_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QPushButton* Command1 = nullptr;
};

}  // namespace Help
