/*
 * Draws text pages into a libharu document held in memory and writes the finished bytes to disk in
 * one replacement. The constructor starts the document, add() may be called any number of times,
 * and save() comes last. The three share one failure text: the first error stops later pages from
 * being added and is what save() reports.
 */
#include "accounts/pdf_document.h"

#include <hpdf.h>

#include <cstdio>

#include "runtime/storage/posix_io.h"

namespace orv::accounts {
namespace {

constexpr double kPageHeight = 792;  // US Letter, points
constexpr double kFontSize = 12;     // Courier: 7.2 points a character, 10 an inch
constexpr double kLineHeight = 12;   // 6 lines an inch
constexpr double kCharWidth = 7.2;
// Three characters of margin (0.3 inch): 80 columns end 0.2 inch from the
// right edge.
constexpr double kLeftMargin = 3 * kCharWidth;
// The first line's baseline: its top at the page's top edge.
constexpr double kDescent = 3;

// libharu calls this on an error and carries on once it returns, so the first message is kept and
// later ones are dropped.
void on_error(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
    auto* failure = static_cast<std::string*>(data);
    if (failure->empty()) {
        char text[96];
        std::snprintf(text, sizeof text, "PDF library error 0x%04X (detail %u)",
                      static_cast<unsigned>(error), static_cast<unsigned>(detail));
        *failure = text;
    }
}

}  // namespace

struct PdfDocument::Impl {
    // Its address is given to libharu as the handler's data, so it must stay in place as long as
    // doc lives.
    std::string failure;
    HPDF_Doc doc = nullptr;
    HPDF_Font font = nullptr;
};

PdfDocument::PdfDocument() : impl_(std::make_unique<Impl>()) {
    impl_->doc = HPDF_New(on_error, &impl_->failure);
    if (!impl_->doc) {
        // With this text set, add() and save() return before they touch the null document.
        impl_->failure = "the PDF library could not start (out of memory)";
        return;
    }
    // Set before any page exists, since libharu applies the mode to a page when it is created.
    HPDF_SetCompressionMode(impl_->doc, HPDF_COMP_ALL);
    impl_->font = HPDF_GetFont(impl_->doc, "Courier", nullptr);
}

PdfDocument::~PdfDocument() {
    if (impl_->doc) HPDF_Free(impl_->doc);
}

void PdfDocument::add(const Pages& pages) {
    if (!impl_->doc || !impl_->failure.empty()) return;
    for (const Page& p : pages) {
        HPDF_Page page = HPDF_AddPage(impl_->doc);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, impl_->font, kFontSize);
        for (int n = 1, last = p.last_line(); n <= last; ++n) {
            std::string text(p.line(n));
            if (text.empty()) continue;
            double y = kPageHeight - kLineHeight * n + kDescent;
            HPDF_Page_TextOut(page, kLeftMargin, y, text.c_str());
        }
        HPDF_Page_EndText(page);
        ++pages_;
    }
}

bool PdfDocument::save(const std::string& path, std::string& error) {
    if (!impl_->failure.empty() || HPDF_SaveToStream(impl_->doc) != HPDF_OK) {
        error = impl_->failure.empty() ? "the PDF could not be made" : impl_->failure;
        return false;
    }
    // The size is known only after HPDF_SaveToStream has built the document in memory.
    std::string bytes(HPDF_GetStreamSize(impl_->doc), '\0');
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    HPDF_ResetStream(impl_->doc);
    // A status other than OK fails the save only when the byte count is short as well.
    if (HPDF_ReadFromStream(impl_->doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size) !=
            HPDF_OK &&
        size != bytes.size()) {
        error = impl_->failure.empty() ? "the PDF could not be read back" : impl_->failure;
        return false;
    }
    bytes.resize(size);
    // As every data file is replaced: a unique temporary, synced, renamed.
    FileStatus st = io::replace_file(path, bytes);
    if (!st.success()) {
        error = path + ": " + st.describe();
        return false;
    }
    return true;
}

}  // namespace orv::accounts
