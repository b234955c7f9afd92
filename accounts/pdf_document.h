// Pages laid out in a PDF for mailing: US Letter, Courier 12 (10
// characters and 6 lines an inch), each character where the printer would
// put it, so that a statement's fields sit in the envelope's windows and
// the PDF's text is the printed text. Written with libharu.
#pragma once

#include <memory>
#include <string>

#include "accounts/pages.h"

namespace orv::accounts {

class PdfDocument {
  public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    void add(const Pages& pages);
    size_t pages() const { return pages_; }
    // Writes the document to path whole: under a temporary name beside it,
    // then renamed, so a run that stops leaves the old file or the new one.
    bool save(const std::string& path, std::string& error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    size_t pages_ = 0;
};

}  // namespace orv::accounts
