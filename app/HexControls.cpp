// The hex view: its tick box, its row gap and switching the receive view between text and hex.
#include "app/Form1.h"

#include "view/HexView.h"
#include "view/ReceiveView.h"
#include "view/ViewSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

namespace Tervane {

namespace {

// The pauses offered as ending a row, in milliseconds; the first is the default.
constexpr int GapChoicesMs[] = {20, 5, 100};

} // namespace

void Form1::makeHexControls(QRect hexPlace, QRect gapPlace)
{
    m_hexClock.start();
    // Lies where the text view lies, in its group, and takes its place while "Hex" is ticked.
    hexView = new HexView(groupBox2);
    hexView->setGeometry(textBox2->geometry());
    hexView->rows().setClockStart(QDateTime::currentDateTime(), hexClockUs());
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

    // After the RECIVE group's controls: the hex view where the text view is, then the gap and
    // the tick box.
    setTabOrder(textBox2, hexView);
    setTabOrder(hexView, Recive);
    setTabOrder(Recive, RowGap);
    setTabOrder(RowGap, HexBox);

    m_anchors.add(hexView, EdgeAnchors::GrowWidth | EdgeAnchors::GrowHeight);
    m_anchors.add(RowGap, EdgeAnchors::FollowBottom);
    m_anchors.add(HexBox, EdgeAnchors::FollowBottom);
}

void Form1::HexBox_Toggled(bool on)
{
    // textBox2 stays the receive view the rest of the window works with; only what is shown
    // in its place changes, and the keyboard goes along.
    views->show(on ? static_cast<ReadingView *>(hexView) : textBox2);
}

} // namespace Tervane
