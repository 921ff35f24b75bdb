#include "ui/Form1.h"

#include "core/ColorText.h"
#include "core/RuntimeError.h"
#include "forms/Frame.h"
#include "forms/Interaction.h"
#include "forms/Look.h"
#include "forms/Twips.h"
#include "help/Help.h"
#include "output/Hozon.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <cmath>
#include <optional>

using forms::MsgBox;
namespace Style = forms::MsgBoxStyle;

namespace {

// The outer sizes of the views are given for a window frame whose border, title bar and menu bar
// take 90 twips across and 675 twips down; that is what separates them from the client area.
constexpr int FrameWidthTwips = 90;
constexpr int FrameHeightTwips = 675;

constexpr int CompactWidth = 3420;
constexpr int CompactHeight = 1860;
constexpr int WidenedWidth = 6300;
constexpr int HeightenedHeight = 3000;

const QString SaveFilter = QStringLiteral("ホームページ(*.HTM)|*.htm;*.html|カンマ付き(*.CSV)|*.csv");

// The message for a size text that fails a check, or nothing when it passes all of them.
std::optional<QString> sizeProblem(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("数値を入力してください。");
    const std::optional<double> number = sizeTextValue(text);
    if (!number)  // only pasted text gets here
        return QStringLiteral("数値を入力してください。");
    if (*number < 1)
        return QStringLiteral("正数を入力してください。");
    if (*number - std::floor(*number) != 0)
        return QStringLiteral("小数を入力しないでください。");
    if (*number - 2 * std::floor(*number / 2) == 0)
        return QStringLiteral("奇数を入力してください。");
    return std::nullopt;
}

// The character code a key press types, or nothing for keys that type no character.
std::optional<QString> typedText(const QKeyEvent& event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return std::nullopt;
    case Qt::Key_Backspace:
        // Ctrl+Backspace types DEL (127), which the filter refuses; the line edit would delete a word.
        return QString(QChar(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ? 127 : 8));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QString(QChar(13));
    case Qt::Key_Escape:
        return QString(QChar(27));
    default:
        break;
    }
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(key - Qt::Key_A + 1));  // Ctrl+C, Ctrl+V, Ctrl+X are the characters 3, 22, 24
    if (event.text().isEmpty())
        return std::nullopt;
    return event.text();
}

}  // namespace

class Form1::BusyScope {
public:
    explicit BusyScope(Form1& form) : form_(form) { ++form_.busy_; }
    ~BusyScope() { form_.endBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Form1& form_;
};

Form1::Form1(qreal logicalDpi)
    : dpi_(logicalDpi > 0 ? logicalDpi : QGuiApplication::primaryScreen()->logicalDotsPerInch())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kelvane"));
    setWindowIcon(QIcon(QStringLiteral(":/kelvane.svg")));
    // Fixed single border: a system menu and a close box, no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    CommonDialog1.Filter = SaveFilter;
    setFont(forms::windowFont(dpi_));
    buildControls();
    buildMenus();
    controls_ = {Text1, Check1, Option1, Label3, M_F_A, ColorMo, ColorHa, ColorMo2, ColorHa2, &CommonDialog1};
    connectHandlers();
    Form_Load();
}

QRect Form1::twips(int left, int top, int width, int height) const
{
    return forms::twipsRect(left, top, width, height, dpi_);
}

void Form1::buildControls()
{
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);

    auto place = [this](QWidget* widget, const char* name, int left, int top, int width, int height) {
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(twips(left, top, width, height));
    };

    Text1 = new QLineEdit(QStringLiteral("5"), client_);
    place(Text1, "Text1", 240, 240, 615, 270);
    Text1->setAlignment(Qt::AlignRight);
    Text1->setMaxLength(4);
    forms::keepTextOffBorder(Text1, dpi_);
    Text1->installEventFilter(this);

    Command1 = new QPushButton(QStringLiteral("計算開始"), client_);
    place(Command1, "Command1", 2040, 240, 1095, 375);

    Label1 = new QLabel(QStringLiteral("×"), client_);
    place(Label1, "Label1", 960, 330, 255, 255);

    Text4 = new QLineEdit(QStringLiteral("5"), client_);
    place(Text4, "Text4", 1200, 240, 615, 270);
    Text4->setAlignment(Qt::AlignRight);
    Text4->setEnabled(false);
    forms::keepTextOffBorder(Text4, dpi_);

    Label3 = new forms::StatusLabel(QStringLiteral("－"), client_);
    place(Label3, "Label3", 1080, 720, 855, 255);
    Label3->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    forms::keepTextOffBorder(Label3, dpi_);

    Frame1 = new forms::Frame(QStringLiteral("HTMLの設定"), dpi_, client_);
    place(Frame1, "Frame1", 3360, 0, 2655, 1095);

    const QString swatchTip = QStringLiteral("クリックすると色を変更できます");
    ColorMo = new forms::ColorSwatch(Frame1);
    place(ColorMo, "ColorMo", 960, 360, 615, 255);
    ColorMo->setBackColor(0x000000);
    ColorMo->setToolTip(swatchTip);

    Frame2 = new forms::Frame(QStringLiteral("基本設定"), dpi_, client_);
    place(Frame2, "Frame2", 120, 1200, 3135, 975);

    Option2 = new QRadioButton(QStringLiteral("HTML形式"), Frame2);
    place(Option2, "Option2", 120, 240, 1215, 255);
    Option2->setChecked(true);

    Option1 = new QRadioButton(QStringLiteral("ＣＳＶ形式"), Frame2);
    place(Option1, "Option1", 1440, 240, 1215, 255);

    Label4 = new QLabel(QStringLiteral("文字色"), Frame1);
    place(Label4, "Label4", 240, 360, 615, 255);

    Label5 = new QLabel(QStringLiteral("背景色"), Frame1);
    place(Label5, "Label5", 240, 720, 615, 255);

    ColorHa = new forms::ColorSwatch(Frame1);
    place(ColorHa, "ColorHa", 960, 720, 615, 255);
    ColorHa->setBackColor(0xFFFFFF);
    ColorHa->setToolTip(swatchTip);

    // The hex boxes are read-only, so no length limit is set on them: Qt would cut the seven
    // zeros of the text colour's start text to six.
    ColorHa2 = new QLineEdit(QStringLiteral("FFFFFF"), Frame1);
    place(ColorHa2, "ColorHa2", 1680, 720, 735, 270);
    ColorHa2->setAlignment(Qt::AlignCenter);
    ColorHa2->setReadOnly(true);
    forms::keepTextOffBorder(ColorHa2, dpi_);

    ColorMo2 = new QLineEdit(QStringLiteral("0000000"), Frame1);
    place(ColorMo2, "ColorMo2", 1680, 360, 735, 270);
    ColorMo2->setAlignment(Qt::AlignCenter);
    ColorMo2->setReadOnly(true);
    forms::keepTextOffBorder(ColorMo2, dpi_);

    Label7 = new QLabel(QStringLiteral("実行状態"), client_);
    place(Label7, "Label7", 240, 765, 735, 255);

    Check1 = new forms::ValueCheckBox(QStringLiteral("計算の経過を表示する"), Frame2);
    place(Check1, "Check1", 120, 600, 2415, 255);
    Check1->setToolTip(QStringLiteral("チェックを入れると実行スピードが落ちます。"));

    // Focus order: Text1, Command1, the selected format option, ColorHa2, ColorMo2, Check1.
    for (QWidget* label : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label3), static_cast<QWidget*>(Label4),
                           static_cast<QWidget*>(Label5), static_cast<QWidget*>(Label7), static_cast<QWidget*>(ColorMo),
                           static_cast<QWidget*>(ColorHa), static_cast<QWidget*>(Frame1), static_cast<QWidget*>(Frame2)})
        label->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(Text1, Command1);
    QWidget::setTabOrder(Command1, Option2);
    QWidget::setTabOrder(Option2, Option1);
    QWidget::setTabOrder(Option1, ColorHa2);
    QWidget::setTabOrder(ColorHa2, ColorMo2);
    QWidget::setTabOrder(ColorMo2, Check1);
    keepSelectedOptionInTabOrder();
}

void Form1::buildMenus()
{
    auto item = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(QLatin1String(name)); };

    M_F = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
    M_F->setObjectName(QStringLiteral("M_F"));
    M_F_A = item(M_F, "M_F_A", QStringLiteral("名前を付けて保存(&A)..."));
    M_F_A->setEnabled(false);
    separator(M_F, "M_F_2");
    M_F_E = item(M_F, "M_F_E", QStringLiteral("終了(&E)"));

    M_ = menuBar()->addMenu(QStringLiteral("オプション(&O)"));
    M_->setObjectName(QStringLiteral("M_"));
    M_O_H = item(M_, "M_O_H", QStringLiteral("HTML出力の設定(&H)"));
    M_O_P = item(M_, "M_O_P", QStringLiteral("基本設定(&P)"));

    M_H = menuBar()->addMenu(QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    M_H->setObjectName(QStringLiteral("M_H"));
    M_H_M = item(M_H, "M_H_M", QStringLiteral("使用方法(&M)"));
    separator(M_H, "M_H_1");
    M_H_A = item(M_H, "M_H_A", QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)"));
    // The drop-down menus are windows of their own and would take the desktop's font.
    for (QMenu* menu : {M_F, M_, M_H})
        menu->setFont(font());
}

void Form1::connectHandlers()
{
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(M_F_A, &QAction::triggered, this, &Form1::M_F_A_Click);
    connect(M_F_E, &QAction::triggered, this, &Form1::M_F_E_Click);
    connect(M_O_H, &QAction::triggered, this, &Form1::M_O_H_Click);
    connect(M_O_P, &QAction::triggered, this, &Form1::M_O_P_Click);
    connect(M_H_M, &QAction::triggered, this, [] { Help::M_H_M_Click(); });
    connect(M_H_A, &QAction::triggered, this, [] { Help::M_H_A_Click(); });
    connect(Option1, &QRadioButton::toggled, this, [this](bool on) {
        keepSelectedOptionInTabOrder();
        if (on)
            Option1_Click();
    });
    connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
        keepSelectedOptionInTabOrder();
        if (on)
            Option2_Click();
    });
    connect(Check1, &QCheckBox::stateChanged, this, &Form1::Check1_Click);
    connect(ColorMo, &forms::ColorSwatch::clicked, this, &Form1::ColorMo_Click);
    connect(ColorHa, &forms::ColorSwatch::clicked, this, &Form1::ColorHa_Click);
    connect(ColorMo2, &QLineEdit::textChanged, this, &Form1::ColorMo2_Change);
    connect(ColorHa2, &QLineEdit::textChanged, this, &Form1::ColorHa2_Change);
}

void Form1::keepSelectedOptionInTabOrder()
{
    // Tab reaches the selected format option only; the arrow keys move between the two.
    for (QRadioButton* option : {Option1, Option2})
        option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void Form1::setOuterSize(int widthTwips, int heightTwips)
{
    outerTwips_ = QSize(widthTwips, heightTwips);
    const QSize client(forms::twipsToPixels(widthTwips - FrameWidthTwips, dpi_),
                       forms::twipsToPixels(heightTwips - FrameHeightTwips, dpi_));
    client_->setFixedSize(client);
    setFixedSize(client.width(), client.height() + menuBar()->sizeHint().height());
}

QRect Form1::visibleClientArea() const
{
    return QRect(QPoint(0, 0), client_->size());
}

void Form1::Form_Load()
{
    setOuterSize(CompactWidth, CompactHeight);
    Text1->setSelection(0, static_cast<int>(Text1->text().size()));
    Text1->setFocus();
    settings_.SetRead();
}

void Form1::Form_Unload(std::int16_t& /*Cancel*/)
{
    // Nothing is saved at shut-down: every change of a setting was saved when it was made.
}

void Form1::closeEvent(QCloseEvent* event)
{
    // A calculation or a save lets events through while it runs and still needs the window:
    // the close waits for its end, then goes ahead.
    if (busy_ > 0) {
        closePending_ = true;
        event->ignore();
        return;
    }
    std::int16_t cancel = 0;
    Form_Unload(cancel);
    event->accept();
}

void Form1::endBusy()
{
    if (--busy_ == 0 && closePending_) {
        closePending_ = false;
        close();
    }
}

void Form1::M_F_E_Click()
{
    close();
}

void Form1::M_O_H_Click()
{
    setOuterSize(WidenedWidth, outerTwips_.height());
    ColorMo2->setText(core::colorText(ColorMo->backColor()));
    ColorHa2->setText(core::colorText(ColorHa->backColor()));
}

void Form1::M_O_P_Click()
{
    setOuterSize(outerTwips_.width(), HeightenedHeight);
}

// The key filter of the size box.

void Form1::Text1_KeyPress(std::int16_t& KeyAscii)
{
    if ((KeyAscii >= 48 && KeyAscii <= 57) || KeyAscii == 8)
        return;
    forms::Beep();
    KeyAscii = 0;
}

QString Form1::filterTyped(const QString& text)
{
    QString kept;
    for (const QChar ch : text) {
        auto KeyAscii = static_cast<std::int16_t>(ch.unicode());
        Text1_KeyPress(KeyAscii);
        if (KeyAscii != 0)
            kept += ch;
    }
    return kept;
}

bool Form1::filterKeyPress(QKeyEvent* event)
{
    const std::optional<QString> typed = typedText(*event);
    if (!typed)
        return false;
    const QString kept = filterTyped(*typed);
    if (kept == *typed)
        return false;
    // Discard the key; a digit typed along with refused characters is still taken.
    if (!kept.isEmpty())
        Text1->insert(kept);
    return true;
}

bool Form1::filterInputMethod(QInputMethodEvent* event)
{
    if (resendingInput_ || event->commitString().isEmpty())
        return false;
    const QString kept = filterTyped(event->commitString());
    if (kept == event->commitString())
        return false;
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    resendingInput_ = true;
    QCoreApplication::sendEvent(Text1, &filtered);
    resendingInput_ = false;
    return true;
}

void Form1::Text1_LostFocus()
{
    Text4->setText(Text1->text());
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1) {
        switch (event->type()) {
        case QEvent::KeyPress:
            return filterKeyPress(static_cast<QKeyEvent*>(event));
        case QEvent::InputMethod:
            return filterInputMethod(static_cast<QInputMethodEvent*>(event));
        case QEvent::FocusOut: {
            // Focus that moves to another window (a message box, a menu) has not left the box.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                Text1_LostFocus();
            break;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The start command and Save As.

void Form1::presetSaveDialog()
{
    CommonDialog1.FilterIndex = Option1->isChecked() ? 2 : 1;
    CommonDialog1.CancelError = true;
}

void Form1::Command1_Click()
{
    // A start never nests in another command: a click that waited in the queue reaches here only
    // when a message box lets the events through first.
    if (busy_ > 0)
        return;
    const BusyScope busy(*this);
    if (Check1->value() == 0)
        Label3->setCaption(QStringLiteral("－"));
    if (const std::optional<QString> problem = sizeProblem(Text1->text())) {
        MsgBox(*problem, Style::Critical, QStringLiteral("入力エラー"));
        return;
    }

    Command1->setEnabled(false);
    Frame1->setEnabled(false);
    presetSaveDialog();
    try {
        CommonDialog1.FileName.clear();
        CommonDialog1.ShowSave();
    } catch (const std::exception&) {
        // A cancel, or any other failure of the dialog, ends the command quietly.
        Command1->setEnabled(true);
        Frame1->setEnabled(true);
        return;
    }

    keisan_.KeisanHoujin(Text1->text());
    Label3->setCaption(QStringLiteral("完了"));
    MsgBox(QStringLiteral("計算が終了しました。"), Style::Information, QStringLiteral("計算終了"));
    Command1->setEnabled(true);
    Frame1->setEnabled(true);
}

void Form1::M_F_A_Click()
{
    // Chosen while the walk lets events through, the grid is half built: nothing to write yet.
    if (keisan_.walking())
        return;
    const BusyScope busy(*this);
    // From its question to its completion message no calculation may start inside Save As's pause
    // for events: the square the user confirmed is written first.
    const bool startEnabled = Command1->isEnabled();
    Command1->setEnabled(false);
    const auto enableStart = qScopeGuard([this, startEnabled] { Command1->setEnabled(startEnabled); });
    const QString size = QString::number(keisan_.HoujinSize);
    if (MsgBox(QStringLiteral("%1×%1の魔法陣を保存しますか？").arg(size), Style::YesNo, QStringLiteral("保存確認")) !=
        forms::MsgBoxResult::Yes)
        return;
    presetSaveDialog();
    try {
        CommonDialog1.FileName.clear();
        CommonDialog1.ShowSave();
    } catch (const std::exception&) {
        return;
    }

    try {
        Hozon::HozonHoujin(keisan_.HoujinSize, keisan_.Houjin, controls_);
    } catch (const std::exception& failure) {
        Keisan::ReportFailure(core::errorNumberOf(failure));
    }
    Label3->setCaption(QStringLiteral("完了"));
    MsgBox(QStringLiteral("計算が終了しました。"), Style::Information, QStringLiteral("計算終了"));
}

// Output options and colours: every change is saved at once.

void Form1::Option1_Click() { settings_.SetWrite(); }
void Form1::Option2_Click() { settings_.SetWrite(); }
void Form1::Check1_Click() { settings_.SetWrite(); }
void Form1::ColorMo2_Change() { settings_.SetWrite(); }
void Form1::ColorHa2_Change() { settings_.SetWrite(); }

void Form1::pickColor(forms::ColorSwatch* swatch, QLineEdit* hexBox)
{
    CommonDialog1.CancelError = true;
    try {
        CommonDialog1.Color = swatch->backColor();
        CommonDialog1.ShowColor();
        swatch->setBackColor(CommonDialog1.Color);
        hexBox->setText(core::colorText(swatch->backColor()));
    } catch (const std::exception&) {
        // A cancel, or any other failure of the pick, changes nothing.
    }
}

void Form1::ColorMo_Click() { pickColor(ColorMo, ColorMo2); }
void Form1::ColorHa_Click() { pickColor(ColorHa, ColorHa2); }
