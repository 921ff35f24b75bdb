#pragma once

#include "contract/Form1Controls.h"
#include "engine/Keisan.h"
#include "forms/CommonDialog.h"
#include "forms/Controls.h"
#include "settings/Set.h"

#include <QMainWindow>
#include <QSize>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
namespace forms {
class Frame;
}

// The main window: the size row, the status row, the two option frames and the menus.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    // Sizes are laid out for logicalDpi, or for the screen's logical DPI when it is 0.
    explicit Form1(qreal logicalDpi = 0);

    Form1Controls& controls() { return controls_; }
    Keisan& keisan() { return keisan_; }
    Set& settings() { return settings_; }

    // The window's outer size in twips, as the views set it.
    QSize outerSizeTwips() const { return outerTwips_; }
    // The part of the client area, below the menu bar, that the outer size leaves visible.
    QRect visibleClientArea() const;
    qreal logicalDpi() const { return dpi_; }

public slots:
    void Form_Load();
    void Command1_Click();
    void M_F_A_Click();
    void M_F_E_Click();
    void M_O_H_Click();
    void M_O_P_Click();
    void Option1_Click();
    void Option2_Click();
    void Check1_Click();
    void ColorMo_Click();
    void ColorHa_Click();
    void ColorMo2_Change();
    void ColorHa2_Change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Text1_KeyPress(std::int16_t& KeyAscii);
    void Text1_LostFocus();
    void Form_Unload(std::int16_t& Cancel);

    void buildControls();
    void buildMenus();
    void connectHandlers();
    void keepSelectedOptionInTabOrder();
    void setOuterSize(int widthTwips, int heightTwips);
    QRect twips(int left, int top, int width, int height) const;
    // The characters of text that the key filter lets through; beeps once for each refused one.
    QString filterTyped(const QString& text);
    bool filterKeyPress(QKeyEvent* event);
    bool filterInputMethod(QInputMethodEvent* event);
    void pickColor(forms::ColorSwatch* swatch, QLineEdit* hexBox);
    void presetSaveDialog();
    // Counts a start command or a Save As in progress; a close asked for meanwhile waits for its end.
    class BusyScope;
    void endBusy();

    qreal dpi_;
    QSize outerTwips_;
    int busy_ = 0;
    bool closePending_ = false;
    bool resendingInput_ = false;

    QWidget* client_ = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Text4 = nullptr;
    forms::StatusLabel* Label3 = nullptr;
    forms::Frame* Frame1 = nullptr;
    forms::ColorSwatch* ColorMo = nullptr;
    forms::Frame* Frame2 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    forms::ColorSwatch* ColorHa = nullptr;
    QLineEdit* ColorHa2 = nullptr;
    QLineEdit* ColorMo2 = nullptr;
    QLabel* Label7 = nullptr;
    forms::ValueCheckBox* Check1 = nullptr;
    forms::CommonDialog CommonDialog1{this};

    QMenu* M_F = nullptr;
    QAction* M_F_A = nullptr;
    QAction* M_F_E = nullptr;
    QMenu* M_ = nullptr;
    QAction* M_O_H = nullptr;
    QAction* M_O_P = nullptr;
    QMenu* M_H = nullptr;
    QAction* M_H_M = nullptr;
    QAction* M_H_A = nullptr;

    Form1Controls controls_;
    Keisan keisan_{controls_};
    Set settings_{controls_};
};
