/*
 * Checks that printing a document picks the printer from the terminal settings and asks the print
 * system for its default only when the settings name none. It also checks that a single raw job
 * carrying the rows' ESC/POS bytes is sent. FakePrinterPort records jobs and default lookups and
 * can be told to fail either one. PDF paper and a missing default are refused with validation
 * errors, and failures from the port come back unchanged.
 */
#include "application/documents/print_document.hpp"

#include <gtest/gtest.h>

#include "application/documents/escpos_stream.hpp"
#include "fakes/fake_printer_port.hpp"

namespace tarvel {
namespace {

const DocumentLines kRows = {{"TICKET", true}, {"Café  $1.000", false}};

// Sets only the paper and the printer name; every other setting keeps its default.
TerminalSettings settings(PaperFormat paper, std::optional<std::string> printer_name) {
    TerminalSettings value;
    value.paper = paper;
    value.printer_name = std::move(printer_name);
    return value;
}

TEST(PrintDocument, SendsOneRawJobToTheChosenPrinter) {
    struct Case {
        std::string_view name;
        TerminalSettings settings;
        std::optional<std::string> default_printer;
        std::string printer_used;
        int default_printer_calls;
    };
    const Case cases[] = {
        {"configured printer, default never asked", settings(PaperFormat::thermal58, "Caja"), "Otra", "Caja",
         0},
        {"no printer of its own: the default", settings(PaperFormat::thermal80, std::nullopt), "Épson",
         "Épson", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrinterPort printer;
        printer.set_default_printer(c.default_printer);
        ASSERT_TRUE(print_document(printer, c.settings, kRows, "A-000123").has_value());
        // A job holds the printer name, the title passed to print_document, and exactly the bytes
        // escpos_stream makes for the same rows.
        const std::vector<FakePrinterPort::Job> expected = {
            {c.printer_used, "A-000123", escpos_stream(kRows)}};
        EXPECT_EQ(printer.jobs(), expected);
        // The configured printer wins even when a different default exists, and the default is
        // looked up once, and only when it is needed.
        EXPECT_EQ(printer.default_printer_calls(), c.default_printer_calls);
    }
}

TEST(PrintDocument, RefusesWithoutAUsablePrinter) {
    struct Case {
        std::string_view name;
        TerminalSettings settings;
        std::optional<std::string> default_printer;
        std::string message;
    };
    // PDF paper is refused even when a printer is configured and the default would also name it.
    const Case cases[] = {
        {"pdf paper even with a printer configured", settings(PaperFormat::pdf, "Caja"), "Caja",
         "El formato del comprobante es PDF. Usa «Guardar PDF» o elige una impresora térmica en Ajustes."},
        {"no printer and no default", settings(PaperFormat::thermal58, std::nullopt), std::nullopt,
         "No hay impresora predeterminada. Elige una en Ajustes → Comprobante."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrinterPort printer;
        printer.set_default_printer(c.default_printer);
        const auto result = print_document(printer, c.settings, kRows, "A-000001");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), AppError::validation(c.message));
        EXPECT_TRUE(printer.jobs().empty());
    }
}

TEST(PrintDocument, PdfPaperAsksNoPrinterAtAll) {
    FakePrinterPort printer;
    ASSERT_FALSE(
        print_document(printer, settings(PaperFormat::pdf, std::nullopt), kRows, "A-000001").has_value());
    // The PDF check comes before any default lookup, so the port is never asked for a default.
    EXPECT_EQ(printer.default_printer_calls(), 0);
}

TEST(PrintDocument, ReturnsThePrinterFailureUnchanged) {
    FakePrinterPort printer;
    const AppError failure = AppError::validation("No se pudo iniciar la impresión: rechazada");
    printer.fail_printing_with(failure);
    const auto result = print_document(printer, settings(PaperFormat::thermal80, "Caja"), kRows, "A-000002");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), failure);
}

TEST(PrintDocument, APrintSystemThatCannotNameItsDefaultIsNoMissingDefault) {
    FakePrinterPort printer;
    const AppError silent = AppError::validation(
        "No se pudo consultar la impresora predeterminada: el sistema de impresión no responde");
    // When the default cannot be looked up, that error is returned as it is rather than as the "no
    // default printer" message, and no job is sent.
    printer.fail_default_with(silent);
    const auto result =
        print_document(printer, settings(PaperFormat::thermal58, std::nullopt), kRows, "A-000003");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), silent);
    EXPECT_TRUE(printer.jobs().empty());
}

}  // namespace
}  // namespace tarvel
