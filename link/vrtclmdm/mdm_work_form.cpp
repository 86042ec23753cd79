/*
 * Shows a modem function's progress as a Qt dialog driven by a ProgressController.
 * CreateQtProgressView makes the dialog only when a QApplication can exist on this thread;
 * otherwise it returns null and the caller runs without a window. The controller pushes a
 * ProgressModel into render, which sets texts, colours, buttons and the half-second timer. The
 * timer, both buttons, the first show and the close each call back into the controller. closed_
 * lets the close reach the controller only once, and stops runModal and closeWindow from acting
 * after it.
 */
#include "vrtclmdm/mdm_work_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>
#include <QShowEvent>

#include "gui/qt_bootstrap.h"
#include "platform/cp1251.h"
#include "ui_mdm_work.h"
#include "vrtclmdm/modem_engine.h"

namespace vrt::link {
namespace {

const QColor kMaroon(128, 0, 0);
const QColor kTeal(0, 128, 128);

QString fromCp(const std::string& text) { return QString::fromStdString(cp1251::toUtf8(text)); }

// A null background keeps the widget's own. The text colour goes to both WindowText and
// ButtonText, so labels and buttons alike take it.
void setColours(QWidget* w, const QColor* background, const QColor& text) {
    QPalette p = w->palette();
    if (background) p.setColor(QPalette::Window, *background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    w->setPalette(p);
}

// Only the active and inactive groups: a disabled button keeps the style's
// grey text and so looks disabled.
void setLiveTextColour(QWidget* w, const QColor& text) {
    QPalette p = w->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::ButtonText, text);
    }
    w->setPalette(p);
}

}  // namespace

std::unique_ptr<ProgressView> CreateQtProgressView(ProgressController& controller) {
    // Null means no window can be shown here.
    if (!gui::EnsureApplication()) return nullptr;
    return std::make_unique<TFrmMDMWork>(controller);
}

TFrmMDMWork::TFrmMDMWork(ProgressController& controller)
    : QDialog(nullptr), controller_(controller), ui_(new Ui::FrmMDMWork) {
    ui_->setupUi(this);
    // Closing this dialog must never end the loop of a host without a window of its own.
    gui::MakeLibraryWindow(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setColours(ui_->StTxtNmFn, &kTeal, Qt::white);
    TmrMDMCtrl.setInterval(500);
    // Nothing ticks until render sees the model's timerEnabled.
    TmrMDMCtrl.stop();  // FormCreate: the timer starts disabled
    connect(&TmrMDMCtrl, &QTimer::timeout, this, &TFrmMDMWork::TmrMDMCtrlTimer);
    connect(ui_->BitBtnExit, &QPushButton::clicked, this, &TFrmMDMWork::BitBtnExitClick);
    connect(ui_->BitBtnBreak, &QPushButton::clicked, this, &TFrmMDMWork::BitBtnBreakClick);
}

TFrmMDMWork::~TFrmMDMWork() { delete ui_; }

void TFrmMDMWork::render(const ProgressModel& m) {
    setWindowTitle(fromCp(m.caption));
    ui_->StTxtNmFn->setText(fromCp(m.title));
    ui_->SttTxtMDMfunc->setText(fromCp(m.status));
    ui_->StTxtOldCmd->setText(fromCp(m.lastCommand));
    ui_->LblOldAnswer->setText(fromCp(m.lastAnswer));

    // Colours come from the application palette on each call. Text is maroon when the model
    // reports failure, and the status background is white or the button face.
    const QColor face = QApplication::palette().color(QPalette::Button);
    const QColor text = m.failColours ? kMaroon : QApplication::palette().color(QPalette::WindowText);
    const QColor background = m.statusWhite ? QColor(Qt::white) : face;
    // The status palette is set only when its colours differ from the model's.
    if (ui_->SttTxtMDMfunc->palette().color(QPalette::Window) != background ||
        ui_->SttTxtMDMfunc->palette().color(QPalette::WindowText) != text)
        setColours(ui_->SttTxtMDMfunc, &background, text);
    setColours(ui_->StTxtTmExit, nullptr, text);

    ui_->BitBtnBreak->setVisible(m.breakVisible);
    ui_->BitBtnBreak->setEnabled(m.breakEnabled);
    // The maroon is only ever set: a later model without breakMaroon keeps it.
    if (m.breakMaroon) setLiveTextColour(ui_->BitBtnBreak, kMaroon);
    ui_->BitBtnExit->setText(fromCp(m.exitCaption));
    ui_->BitBtnExit->setEnabled(m.exitEnabled);
    ui_->BitBtnExit->setVisible(m.exitVisible);
    // The countdown text is taken as it stands, without CP1251 conversion.
    ui_->StTxtTmExit->setText(QString::fromStdString(m.countdownText));
    ui_->StTxtTmExit->setVisible(m.countdownVisible);

    // QTimer::start restarts a running timer, so it is called only when the timer is stopped.
    if (m.timerEnabled && !TmrMDMCtrl.isActive()) TmrMDMCtrl.start();
    if (!m.timerEnabled && TmrMDMCtrl.isActive()) TmrMDMCtrl.stop();
}

void TFrmMDMWork::runModal() {
    // A window already closed never enters a modal loop.
    if (!closed_) exec();
}

void TFrmMDMWork::closeWindow() {
    if (!closed_) close();
}

void TFrmMDMWork::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialogue runs from the event loop of the modal window, not from
    // inside the show.
    QMetaObject::invokeMethod(this, &TFrmMDMWork::FormActivate, Qt::QueuedConnection);
}

void TFrmMDMWork::closeEvent(QCloseEvent* event) {
    // The controller hears of the close once, whatever closed the window. done(Rejected) ends the
    // exec() begun in runModal.
    if (!closed_) {
        closed_ = true;
        controller_.onClose();
    }
    event->accept();
    done(QDialog::Rejected);
}

// Escape arrives here and is routed through closeEvent.
void TFrmMDMWork::reject() { close(); }

void TFrmMDMWork::FormActivate() {
    // If the close came before this queued call ran, the dialogue is not started.
    if (!closed_) controller_.onActivate();
}

void TFrmMDMWork::TmrMDMCtrlTimer() { controller_.onTimer(); }

void TFrmMDMWork::BitBtnExitClick() { controller_.onExit(); }

void TFrmMDMWork::BitBtnBreakClick() { controller_.onBreak(); }

}  // namespace vrt::link
