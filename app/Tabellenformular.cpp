#include "Tabellenformular.h"

#include "OuterSize.h"
#include "StringGridRoutinen.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

namespace vadaru {

TTabellenform::TTabellenform(QWidget* owner)
    : QMainWindow(nullptr), ResultsTable(*new ResultsGridModel(this)), m_owner(owner)
{
    setWindowTitle(QStringLiteral("Tabellle - Ergebnis"));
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
    RTFindieZwischenbalge1 = Datei1->addAction(QStringLiteral("RTF in die Zwischenbalge"), this,
                                               &TTabellenform::RTFindieZwischenbalge1Click);
    Bearbeiten1 = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
    HTMLindieZwischenablage1 =
        Bearbeiten1->addAction(QStringLiteral("&HTML in die Zwischenablage"), this,
                               &TTabellenform::Htmlindiezwischenablage1Click);
    Breiteanpassen1 = Bearbeiten1->addAction(QStringLiteral("&Breite anpassen"), this,
                                             &TTabellenform::Breiteanpassen1Click);
    FormatierungRechts1 = Bearbeiten1->addAction(QStringLiteral("Formatierung Rechts"), this,
                                                 &TTabellenform::FormatierungRechts1Click);

    FileSaveDialog1.fileTypes = {
        {QStringLiteral("Alles"), QStringLiteral("*.*")},
        {QStringLiteral("CSV-Dateien"), QStringLiteral("*.csv")},
        {QStringLiteral("HTML"), QStringLiteral("*.htm;*.html;*.shtm;*.shtml")}};
    m_askFileName = [this](TFileSaveDialog& dialog) { return askSaveFileName(this, dialog); };
    m_reportError = [this](const QString& message) {
        QMessageBox::critical(this, QStringLiteral("Fehler"), message);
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
        const QRect over = m_owner ? m_owner->frameGeometry() : screen()->availableGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(over.center());
        move(frame.topLeft());
    }
    QMainWindow::showEvent(event);
}

void TTabellenform::HeightAdjust()
{
    setOuterHeight(*this, erg->RowCount() * erg->DefaultRowHeight() + 40);
}

void TTabellenform::Breiteanpassen1Click()
{
    FitColumnWidths(*erg);
    setOuterWidth(*this, erg->clientWidth() + 32);
}

void TTabellenform::Zeilenrechts()
{
    model().setAutoNumAlign(true);
}

void TTabellenform::FormatierungRechts1Click()
{
    Zeilenrechts();
}

void TTabellenform::ergFixedCellClick(int col, int row)
{
    if (row != 0)
        return;
    if (Sortflag)
        SortGridByColumn(*erg, col);
    else
        erg->Sort(col, sdDescending);
    Sortflag = !Sortflag;
}

void TTabellenform::Htmlindiezwischenablage1Click()
{
    Zeilen.clear();
    Zeilen << QStringLiteral("<table border=\"1\">") << QStringLiteral("  <tr>");
    for (int j = 0; j < erg->ColCount(); ++j)
        Zeilen << QStringLiteral("    <th>") + erg->Cells(j, 0) + QStringLiteral("</th>");
    Zeilen << QStringLiteral("  </tr>");
    for (int r = 1; r < erg->RowCount(); ++r) {
        Zeilen << QStringLiteral("  <tr>");
        for (int j = 0; j < erg->ColCount(); ++j)
            Zeilen << QStringLiteral("    <td>") + erg->Cells(j, r) + QStringLiteral("</td>");
        Zeilen << QStringLiteral("  </tr>");
    }
    Zeilen << QStringLiteral("</table>");
    QGuiApplication::clipboard()->setText(Zeilen.join(QStringLiteral("\r\n")) +
                                          QStringLiteral("\r\n"));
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
