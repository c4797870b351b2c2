#pragma once

#include <QPlainTextEdit>

namespace Tervane {

// The send box. Qt 6.4.2 crashes when a clipboard without any format (nothing owns it, as after
// a login) reaches QPlainTextEdit's insert, by the keyboard, the context menu or the middle
// button alike; the box takes only text that is there and leaves everything else alone.
class SendBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit SendBox(QWidget *parent = nullptr);

    // True when `source` carries text this box can take.
    static bool hasPastableText(const QMimeData *source);

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

} // namespace Tervane
