#pragma once

#include "view/ReadingColours.h"

#include <QByteArray>
#include <QFont>
#include <QFrame>
#include <QString>

class QAction;
class QMenu;
class QPainter;
class QPushButton;
class QScrollBar;

namespace Tervane {

class FindBar;

// What the views that show received data in the receive area have alike, whatever they show:
// the find field over the top and its wiring, the scroll bar and the "N new" marker that show
// while the reader holds the view back, the menu's Copy, Select All and Find..., zoom (and
// Monospace where a view draws in a proportional font), the focus frame and console mode's
// frame, and one set of colours. A view says what it holds; this lays it out and reacts.
class ReadingView : public QFrame {
    Q_OBJECT

public:
    // Where the reader is: following the newest, or held back.
    virtual bool isFollowing() const = 0;
    // Back to the newest, following again.
    virtual void scrollToNewest() = 0;
    // Scrolls by `rows` rows, older for positive counts.
    virtual void scrollRows(qsizetype rows) = 0;
    // Scrolls by `pages` pages, older for positive counts; a page keeps a row of context.
    void scrollPages(int pages);
    // Whether the newest is drawn at the bottom (older rows above), as in a terminal: the keys
    // that scroll down then go newer, and the marker sits at the bottom.
    virtual bool newestAtBottom() const { return false; }
    // Gives the keyboard to the next control in the window's tab order, or the previous one.
    void leave(bool next) { focusNextPrevChild(next); }

    virtual void selectAll() = 0;
    virtual bool hasSelection() const = 0;
    virtual void copy() const = 0;

    // Find: opens the field over the view, finds `text`, moves between matches.
    void openFind();
    void closeFind();
    bool isFindOpen() const;
    virtual void setFindText(const QString &text) = 0;
    virtual void findOlder() = 0;
    virtual void findNewer() = 0;
    virtual void setFilter(bool on) = 0;
    virtual QString findCountText() const = 0;
    FindBar *findBar() const { return m_findBar; }
    QScrollBar *scrollBar() const { return m_scrollBar; }
    QPushButton *newMarker() const { return m_marker; }

    // Console mode (ConsoleInput): an orange frame shows it, doubled while the view has the
    // keyboard.
    void setConsoleMode(bool on);
    bool consoleMode() const { return m_consoleMode; }

    // The font: the one set on the view, or with Monospace the system's fixed-width font; either
    // at the zoomed size (6 to 48 points, one point a step). For the run only.
    bool isMonospace() const { return m_monospace; }
    void setMonospace(bool on);
    void zoomBy(int points);
    // Back to the size of the font set on the view.
    void resetZoom();
    qreal pointSize() const { return m_pointSize; }
    // Monospace (where the view offers it), Zoom In, Zoom Out and Normal Size, with their
    // shortcuts, for the menu.
    QList<QAction *> fontActions() const;

    ReadingColours colours() const;

    // What a key sends in console mode where the view encodes it itself (a terminal's modes);
    // empty for the console's own bytes, which every view but such a one sends.
    virtual QByteArray keyBytes(int key, Qt::KeyboardModifiers modifiers)
    {
        Q_UNUSED(key);
        Q_UNUSED(modifiers);
        return {};
    }
    // What Enter sends in console mode, given the send's line end.
    virtual QByteArray enterBytes(const QByteArray &lineEnd) const { return lineEnd; }
    // A paste as the view sends it itself; empty for the window's own way (the send's line
    // ends, shown as sent).
    virtual QByteArray pasteBytes(const QString &text)
    {
        Q_UNUSED(text);
        return {};
    }

signals:
    void selectionChanged();
    void findChanged();
    // The view's menu asks to paste the clipboard to the device.
    void pasteRequested();

protected:
    // The texts that name what the view holds, lines or rows.
    struct Words {
        QString scrollToolTip;
        QString markerDescription;
        QString markerToolTip;
        QString oneNew;  // "1 new line"
        QString manyNew; // "%1 new lines"
        QString copyToolTip;
    };
    ReadingView(const Words &words, QWidget *parent);

    // Where the held view is, for the scroll bar: what shows (count), how many of it lie above
    // the top (from the newest), the rows a page holds, and what arrived since holding began.
    struct HeldPlace {
        qsizetype count = 0;
        qsizetype above = 0;
        qsizetype page = 1;
        qsizetype arrived = 0;
    };
    virtual HeldPlace heldPlace() const = 0;
    // Holds still with what shows `above` places below the newest on top (the scroll bar).
    virtual void holdAtAbove(qsizetype above) = 0;
    // Rows a page scrolls.
    virtual qsizetype pageRows() const = 0;
    // Brings what the view holds up to date before the overlays are synced.
    virtual void catchUp() {}
    // The model's part of closing the find field.
    virtual void findClosed() = 0;
    // Places what a view lays over its bottom (a sideways bar); returns where the scroll bar
    // ends.
    virtual int placeBottom(const QRect &inside, int barWidth);
    // The row the current match shows in, widget coordinates; the marker keeps off it.
    virtual QRect currentMatchRow() { return {}; }
    // Actions a view adds to the menu after Copy.
    virtual void addCopyActions(QMenu &) {}
    // The font changed: lay out anew.
    virtual void fontApplied() = 0;

    // The area inside the frame that is left for what is drawn: below the find field, left of
    // the scroll bar.
    QRect readingArea() const;
    // Brings the scroll bar, the marker and the find count up to date, then repaints.
    void refresh();
    void syncOverlays();
    void placeOverlays();
    // The focus frame, or console mode's frame; returns whether the view has the keyboard.
    bool paintFrame(QPainter &painter);
    // Monospace is offered only by views that draw in a proportional font.
    void offerMonospace(bool offered);

    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    QScrollBar *m_scrollBar = nullptr;
    QPushButton *m_marker = nullptr;
    FindBar *m_findBar = nullptr;
    bool m_selecting = false;

private:
    void setUpFontActions();
    void applyViewFont();
    void fontSetFromOutside();

    Words m_words;
    bool m_consoleMode = false;
    QFont m_setFont;
    qreal m_startPointSize = 0;
    qreal m_pointSize = 0;
    bool m_monospace = false;
    bool m_applyingFont = false;
    QAction *m_monospaceAction = nullptr;
    QAction *m_zoomInAction = nullptr;
    QAction *m_zoomOutAction = nullptr;
    QAction *m_zoomResetAction = nullptr;
};

} // namespace Tervane
