// The hex view: its tick box, its row gap and switching the receive view between text and hex.
#include "app/Form1.h"

#include "view/HexView.h"
#include "view/ReceiveView.h"
#include "view/ViewSwitch.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace Tervane {

namespace {

// The pauses offered as ending a row, in milliseconds; the first is the default.
constexpr int GapChoicesMs[] = {20, 5, 100};

// How rows end, in the order offered; the first, the default, keeps a binary frame that holds
// the separator's value in one row.
constexpr const char *RowEndChoices[] = {"pause or 16 bytes", "separator, pause or 16 bytes"};

} // namespace

void Form1::makeHexControls(QRect hexPlace, QRect gapPlace, QRect endPlace)
{
    // Lies where the text view lies, in its group, and takes its place while "Hex" is ticked.
    hexView = new HexView(groupBox2);
    hexView->setGeometry(textBox2->geometry());
    hexView->rows().setClockStart(QDateTime::currentDateTime(), hexClockUs());
    // Every received byte at its arrival, shown or not, and whatever the capture does.
    receivedBytes.subscribe({.received =
                                 [this](const quint8 *bytes, int count, qint64 timeUs) {
                                     hexView->rows().append(bytes, count, timeUs,
                                                            m_hexRowSeparator);
                                     hexView->rowsChanged();
                                 },
                             .sent = [this](const QByteArray &bytes,
                                            qint64 timeUs) { hexView->appendSent(bytes, timeUs); },
                             .cleared = [this] { hexView->clear(); }});
    hexView->setAccessibleName(QStringLiteral("Received bytes"));
    hexView->setToolTip(QStringLiteral(
        "Received bytes as hex, newest row on top: time of the row's first byte, time since the "
        "row before, the bytes, the same as text. Wheel or PageUp/PageDown scroll back, Home "
        "returns; drag to select rows, Ctrl+C copies oldest first, Ctrl+F finds hex bytes"));
    views->add(hexView);

    HexBox = new QCheckBox(QStringLiteral("Hex"), this);
    HexBox->setChecked(false);
    HexBox->setGeometry(hexPlace);
    HexBox->setAccessibleName(QStringLiteral("Hex"));
    HexBox->setToolTip(QStringLiteral("Show what was received as hex rows with their times, "
                                      "instead of as lines; the capture is not touched"));
    connect(HexBox, &QCheckBox::toggled, this, &Form1::HexBox_Toggled);

    RowGap = new QComboBox(groupBox2);
    for (const int ms : GapChoicesMs)
        RowGap->addItem(QStringLiteral("%1 ms").arg(ms), ms);
    RowGap->setCurrentIndex(0);
    RowGap->setGeometry(gapPlace);
    RowGap->setAccessibleName(QStringLiteral("Row gap"));
    RowGap->setToolTip(QStringLiteral("In the hex view, a pause longer than this starts a new "
                                      "row; takes effect for bytes from now on"));
    connect(RowGap, &QComboBox::currentIndexChanged, this,
            [this] { hexView->rows().setGapUs(qint64(RowGap->currentData().toInt()) * 1000); });
    hexView->rows().setGapUs(qint64(GapChoicesMs[0]) * 1000);

    RowEnd = new QComboBox(groupBox2);
    for (const char *choice : RowEndChoices)
        RowEnd->addItem(QString::fromLatin1(choice));
    RowEnd->setCurrentIndex(0);
    RowEnd->setGeometry(endPlace);
    // The box is narrow; its list shows the choices whole.
    RowEnd->view()->setMinimumWidth(RowEnd->view()->sizeHintForColumn(0) + 16);
    RowEnd->setAccessibleName(QStringLiteral("Hex rows end"));
    connect(RowEnd, &QComboBox::currentIndexChanged, this, &Form1::rowEndChosen);
    // After separatorEdited, connected before: the row end follows the separator in use.
    connect(textBox4, &QLineEdit::textChanged, this, &Form1::rowEndChosen);
    rowEndChosen();

    // After the RECIVE group's controls: the hex view where the text view is, then the gap and
    // the tick box.
    setTabOrder(textBox2, hexView);
    setTabOrder(hexView, RowEnd);
    setTabOrder(RowEnd, Recive);
    setTabOrder(Recive, RowGap);
    setTabOrder(RowGap, HexBox);

    m_anchors.add(hexView, EdgeAnchors::GrowWidth | EdgeAnchors::GrowHeight);
    m_anchors.add(RowEnd, EdgeAnchors::FollowBottom);
    m_anchors.add(RowGap, EdgeAnchors::FollowBottom);
    m_anchors.add(HexBox, EdgeAnchors::FollowBottom);
}

void Form1::rowEndChosen()
{
    // Rows already stored stay as they were cut; the choice holds for bytes from now on.
    const bool atSeparator = RowEnd->currentIndex() == 1;
    m_hexRowSeparator = atSeparator ? int(m_separator) : HexRows::NoSeparator;
    RowEnd->setToolTip(
        atSeparator
            ? QStringLiteral("Hex rows end after the separator byte, at a pause longer than the "
                             "row gap, or after 16 bytes (in force); or only at a pause or 16 "
                             "bytes, so that a binary frame stays one row")
            : QStringLiteral("Hex rows end at a pause longer than the row gap or after 16 "
                             "bytes, so that a binary frame stays one row (in force); or also "
                             "after the separator byte"));
}

void Form1::HexBox_Toggled(bool on)
{
    // textBox2 stays the receive view the rest of the window works with; only what is shown
    // in its place changes, and the keyboard goes along.
    views->show(on ? static_cast<ReadingView *>(hexView) : textBox2);
    keysStayWithTheBox();
}

void Form1::keysStayWithTheBox()
{
    // In console mode the box has the keyboard whichever view shows it; a click on a tick box
    // that switches the view has just taken it there.
    if (KeysToDevice->isChecked())
        shownView()->setFocus(Qt::OtherFocusReason);
}

} // namespace Tervane
