#include "app/Tabellenformular.h"

#include "common/BuildInfo.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/GermanTexts.h"
#include "table/GridExport.h"
#include "widgets/OuterSize.h"
#include "widgets/PlainMessage.h"
#include "grid/StringGridRoutinen.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QLayout>
#include <QMimeData>
#include <QMoveEvent>
#include <QScreen>

#include <algorithm>

namespace vadaru {

TTabellenform::TTabellenform(QWidget* parent)
    : QMainWindow(parent), ResultsTable(*new ResultsGridModel(this))
{
    setWindowTitle(QStringLiteral("Tabelle - Ergebnis"));
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);

    erg = new ResultsGrid(&model(), this);
    setCentralWidget(erg);
    connect(erg, &ResultsGrid::fixedCellClicked, this, &TTabellenform::ergFixedCellClick);

    Datei1 = menuBar()->addMenu(QStringLiteral("&Datei"));
    SpeichernalsHTML1 = Datei1->addAction(QStringLiteral("Speichern als &HTML"), this,
                                          &TTabellenform::SpeichernalsHTML1Click);
    SpeichernalsCSV1 = Datei1->addAction(QStringLiteral("Speichern als CSV"), this,
                                         &TTabellenform::SpeichernalsCSV1Click);
    RTFindieZwischenbalge1 =
        Datei1->addAction(QStringLiteral("Text mit Tabulatoren in die Zwischenablage"), this,
                          &TTabellenform::RTFindieZwischenbalge1Click);
    Bearbeiten1 = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
    HTMLindieZwischenablage1 =
        Bearbeiten1->addAction(QStringLiteral("&HTML in die Zwischenablage"), this,
                               &TTabellenform::Htmlindiezwischenablage1Click);
    Breiteanpassen1 = Bearbeiten1->addAction(QStringLiteral("&Breite anpassen"), this,
                                             &TTabellenform::Breiteanpassen1Click);
    FormatierungRechts1 = Bearbeiten1->addAction(QStringLiteral("Formatierung Rechts"), this,
                                                 &TTabellenform::FormatierungRechts1Click);
    // The header clicks by keyboard: one item per column, filled from the
    // header row when the menu opens.
    Sortieren1 = Bearbeiten1->addMenu(QStringLiteral("&Sortieren nach"));
    connect(Sortieren1, &QMenu::aboutToShow, this, [this] {
        Sortieren1->clear();
        for (int col = 0; col < erg->ColCount(); ++col) {
            const QString header = erg->Cells(col, 0);
            if (header.isEmpty() || erg->IsHiddenColumn(col))
                continue;
            QAction* item =
                Sortieren1->addAction(QString(header).replace(u'&', QStringLiteral("&&")));
            connect(item, &QAction::triggered, this, [this, col] { ergFixedCellClick(col, 0); });
        }
    });
    Ansicht1 = menuBar()->addMenu(QStringLiteral("&Ansicht"));
    KartederBevoelkerung1 =
        Ansicht1->addAction(QStringLiteral("&Karte der Bevölkerung"), this, [this] {
            if (m_openMap)
                m_openMap();
        });
    KartederBevoelkerung1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    Laufdaten1 =
        Ansicht1->addAction(QStringLiteral("&Laufdaten…"), this, [this] { showRunData(); });
    // Greyed out until a run fills the table: an export of the empty grid
    // would only write empty cells.
    for (QAction* action : runActions())
        action->setEnabled(false);
    Datei1->addSeparator();
    Laufwiederholen1 = Datei1->addAction(QStringLiteral("Lauf &wiederholen…"), this, [this] {
        if (m_openRepeat)
            m_openRepeat();
    });

    FileSaveDialog1.fileTypes = {
        {QStringLiteral("Alles"), QStringLiteral("*.*")},
        {QStringLiteral("CSV-Dateien"), QStringLiteral("*.csv")},
        {QStringLiteral("HTML"), QStringLiteral("*.htm;*.html;*.shtm;*.shtml")}};
    m_askFileName = [this](TFileSaveDialog& dialog) { return askSaveFileName(this, dialog); };
    m_reportError = [this](const QString& message) {
        showPlainError(this, ApplicationTitle, message);
    };

    // The client area, below the menu bar, is 610 × 400.
    resize(610, 400 + menuBar()->sizeHint().height());
    FormCreate();
}

void TTabellenform::FormCreate()
{
    Zeilen.clear();
    ZahlenFormat = QStringLiteral("%.1n");
    Sortflag = false;
}

void TTabellenform::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        m_placed = true;
        place();
    }
    QMainWindow::showEvent(event);
}

void TTabellenform::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // The window system confirms the program's own moves; any other move of
    // a shown window is the user's, and from then on the window stays put.
    if (m_placed && !m_placing && isVisible() && frameGeometry().topLeft() != m_placedAt)
        m_movedByUser = true;
}

bool TTabellenform::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        // The frame a run's fitting assumed may have been a guess: fitted
        // again with the real one, so that the frame, not only the client
        // area, stays on the screen.
        if (m_heightFitted && !m_placing && isVisible() && outerFrameSize(*this) != m_fittedFrame &&
            !outerFrameSize(*this).isNull())
            fitHeight();
        break;
    default:
        break;
    }
    return handled;
}

void TTabellenform::place()
{
    const QSize frame = knownFrameSize(*this);
    const QSize outer = size() + frame;
    m_placing = true;
    QRect placed;
    if (m_place) {
        // May lower the height, down to a few rows, to keep off the inputs.
        const int chrome = height() - erg->height();
        const int fewRows = chrome + frame.height() + erg->heightForRows(8);
        placed = m_place(outer, std::min(outer.height(), fewRows));
    } else {
        placed = QRect(QPoint(), outer);
        placed.moveCenter(screen()->availableGeometry().center());
    }
    if (placed.height() != outer.height()) {
        resize(width(), placed.height() - frame.height());
        refitGrid();
        // Lowered, the rows may need a vertical scroll bar: the columns keep
        // their room beside it, and the wider window is placed again.
        fitWidthToColumns();
        if (m_place && width() + frame.width() != outer.width())
            placed = m_place(size() + frame, height() + frame.height());
    }
    m_placedAt = placed.topLeft();
    move(m_placedAt);
    m_placing = false;
}

void TTabellenform::HeightAdjust()
{
    m_heightFitted = true;
    fitHeight();
}

void TTabellenform::fitHeight()
{
    // What the window holds besides the grid: its menu bar, and whatever
    // else the style puts around the central widget.
    const int chrome = height() - erg->height();
    const int wanted = chrome + erg->heightForRows(erg->RowCount());
    m_fittedFrame = outerFrameSize(*this);
    const int frame = knownFrameSize(*this).height();
    const QRect available = screen()->availableGeometry();
    int highest = available.height();
    if (m_movedByUser) {
        // Left where the user put it, but not running off the screen's
        // bottom as long as some rows still fit.
        const int room = available.bottom() + 1 - frameGeometry().top();
        highest =
            std::clamp(room, std::min(highest, chrome + frame + erg->heightForRows(6)), highest);
    }
    resize(width(), std::min(wanted + frame, highest) - frame);
    refitGrid();
    // A vertical scroll bar may have come or gone with the new height.
    fitWidthToColumns();
    if (!m_movedByUser)
        place();
}

void TTabellenform::fitWidthToColumns()
{
    const int chrome = width() - erg->width();
    const int frame = knownFrameSize(*this).width();
    const int widest = screen()->availableGeometry().width() - frame;
    resize(std::min(chrome + erg->widthForColumns(), widest), height());
    refitGrid();
}

void TTabellenform::refitGrid()
{
    if (QLayout* l = layout()) {
        l->invalidate();
        l->activate();
    }
}

void TTabellenform::Breiteanpassen1Click()
{
    // The grid's own width follows the columns while they are fitted; the
    // window then takes the width that shows them all, and the grid again
    // the whole client area.
    const int gridWidth = erg->width();
    FitColumnWidths(*erg);
    erg->setWidth(gridWidth);
    fitWidthToColumns();
}

void TTabellenform::Zeilenrechts()
{
    model().setAutoNumAlign(true);
}

void TTabellenform::FormatierungRechts1Click()
{
    Zeilenrechts();
}

std::array<QAction*, 5> TTabellenform::runActions() const
{
    return {SpeichernalsHTML1, SpeichernalsCSV1, RTFindieZwischenbalge1, HTMLindieZwischenablage1,
            Laufdaten1};
}

void TTabellenform::setRunData(const TRunIdentity& run)
{
    m_run = run;
    m_weeksDone = run.inputs.Wochen;
    m_stopped = false;
    for (QAction* action : runActions())
        action->setEnabled(true);
}

void TTabellenform::setRunEnd(int weeksDone, bool stopped)
{
    m_weeksDone = weeksDone;
    m_stopped = stopped;
}

QString TTabellenform::runCommand() const
{
    if (!m_run)
        return {};
    return repeatCommand(*m_run,
                         m_stopped ? std::optional<std::int32_t>(m_weeksDone) : std::nullopt);
}

QString TTabellenform::runDataText() const
{
    if (!m_run)
        return {};
    const QString stopped =
        m_stopped ? QStringLiteral("\n\nAbgebrochen nach %1 von %2 Wochen. Der Befehl rechnet "
                                   "wie dieser Lauf die ersten %1 Wochen (--abbrechen-nach %1) "
                                   "mit der Impframpe über alle %2 (mit --wochen %1 wäre sie "
                                   "kürzer und der Lauf ein anderer).")
                        .arg(m_weeksDone)
                        .arg(m_run->inputs.Wochen)
                  : QString();
    return QStringLiteral("%1%6\n\nKennung: %2\nVersion: %3\nDatum: %4\n\nDer Befehl, der den "
                          "Lauf wiederholt:\n%5\n")
        .arg(inputLines(*m_run), kennungOf(*m_run), versionLine(QStringLiteral("vadaru")),
             QLocale().toString(m_run->started, QLocale::LongFormat), runCommand(), stopped);
}

QDialog* TTabellenform::showRunData()
{
    if (!m_run)
        return nullptr;
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Laufdaten"));
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QPlainTextEdit(runDataText(), dialog);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setObjectName(QStringLiteral("Laufdatentext"));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* copy =
        buttons->addButton(QStringLiteral("Befehl kopieren"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("Befehlkopieren"));
    connect(copy, &QPushButton::clicked, dialog,
            [command = runCommand()] { QGuiApplication::clipboard()->setText(command); });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->resize(560, 330);
    dialog->show();
    return dialog;
}

void TTabellenform::setRunning(bool running)
{
    m_running = running;
    menuBar()->setEnabled(!running);
}

void TTabellenform::ergFixedCellClick(int col, int row)
{
    if (row != 0 || m_running)
        return;
    if (Sortflag)
        SortGridByColumn(*erg, col);
    else
        erg->Sort(col, sdDescending);
    Sortflag = !Sortflag;
}

void TTabellenform::Htmlindiezwischenablage1Click()
{
    // As HTML for programs that paste tables, the same markup as plain text
    // for those that take only text.
    const QString markup = clipboardHtml(*erg->model());
    Zeilen = markup.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    auto* mime = new QMimeData;
    mime->setHtml(markup);
    mime->setText(markup);
    QGuiApplication::clipboard()->setMimeData(mime);
}

void TTabellenform::saveFile(int filterIndex, const QString& extension,
                             std::optional<QString> (ResultsGrid::*save)(const QString&) const)
{
    FileSaveDialog1.FilterIndex = filterIndex;
    FileSaveDialog1.DefaultExt = extension;
    const std::optional<QString> fileName = m_askFileName(FileSaveDialog1);
    if (!fileName)
        return;
    if (const std::optional<QString> error = (erg->*save)(*fileName))
        m_reportError(*error);
}

void TTabellenform::SpeichernalsCSV1Click()
{
    saveFile(2, QStringLiteral("csv"), &ResultsGrid::SaveToCSV);
}

void TTabellenform::SpeichernalsHTML1Click()
{
    saveFile(3, QStringLiteral("html"), &ResultsGrid::SaveToHTML);
}

void TTabellenform::RTFindieZwischenbalge1Click()
{
    erg->setExcelClipboardFormat(true);
    erg->CopyToClipBoard();
}

} // namespace vadaru
