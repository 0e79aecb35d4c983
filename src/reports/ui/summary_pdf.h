// The summary report as a PDF document: the table of the HTML summary drawn onto landscape A4
// pages, 24 rows a page, each page with its own title and column headers, and a total line.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QString>

#include "reports/summary_report.h"

namespace vk {

// The font family that stands for Arial: Arial itself where it is installed, else its metric
// twin Liberation Sans (loaded from the system's font files when the font database lacks it).
QString SummaryPdfFontFamily();

// How the file is made: the summary's own PDF writer placing glyphs worked out once per font
// (its own way), or Qt's PDF writer with each text laid out by the painter (the plain way, kept
// as the measure the own file is checked and timed against). Both put every glyph at the same
// place and every rule on the same line.
enum class TPdfTextDrawing { Glyphs, Layout };

// The PDF writer for a streamed summary into file (a path from SummaryFilePath). Amounts carry
// two decimals with decimalSeparator; the overload without one takes the system's. Raises
// ESummaryError when the file cannot be created or written.
std::unique_ptr<ISummaryWriter> CreatePdfSummaryWriter(
    const std::filesystem::path& file, char decimalSeparator,
    TPdfTextDrawing drawing = TPdfTextDrawing::Glyphs);
std::unique_ptr<ISummaryWriter> CreatePdfSummaryWriter(const std::filesystem::path& file);

// Draws the summary of a list into folder/"varnel_raport_<stamp>.pdf" and returns the path. Amounts
// carry two decimals with decimalSeparator; the overload without one takes the system's. Raises
// when a report's amount or counts cannot be read or the file cannot be written; no file is left
// behind then.
std::filesystem::path BuildPdf(const TSummaryDocument& document, char decimalSeparator,
                               TPdfTextDrawing drawing = TPdfTextDrawing::Glyphs);
std::filesystem::path BuildPdf(const TSummaryDocument& document);

}  // namespace vk
