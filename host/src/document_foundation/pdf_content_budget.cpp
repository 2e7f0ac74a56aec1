#include "document_foundation/pdf_content_budget.h"

#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "document_foundation/extraction_limits.h"
#include "document_foundation/pdf_content_lexer.h"

namespace tessaron {
namespace {

constexpr int kBlockBytes = 32 * 1024;
constexpr std::size_t kFormsKept = 256;

std::string page_bytes_limit() {
  return "a page's content streams inflate to more than " + std::to_string(kMaxPdfPageContentBytes / kMiB) + " MiB";
}
std::string document_bytes_limit() {
  return "the document's content streams inflate to more than " + std::to_string(kMaxPdfContentBytes / kMiB) + " MiB";
}
std::string text_operators_limit() {
  return "the document has more than " + std::to_string(kMaxPdfTextOperators) + " text-showing operators";
}
std::string form_runs_limit() {
  return "the document runs more than " + std::to_string(kMaxPdfFormRuns) + " form XObjects";
}
std::string form_depth_limit() {
  return "the document nests form XObjects more than " + std::to_string(kMaxPdfFormDepth) + " deep";
}
std::string inline_images_limit() {
  return "a page's inline images leave more than " + std::to_string(kMaxPdfContentReadings) + " readings of its content open";
}

bool is_text_showing(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// One stage of a content stream's filters with its output counted as the next stage (or the count's
// reader) takes it, or, not owned and not counted, the stream under the filters, borrowed from the stream
// object that owns it. Once the count says no, the stage ends as if its data did. The PDF library's own
// filter base is not among its exported classes, so this forwards every call of its stream base.
class CountedStage final : public Stream {
 public:
  using Count = std::function<bool(int bytes)>;

  CountedStage(Stream* inner, bool owned, const Count* count) : inner_(inner), owned_(owned), count_(count) {}
  ~CountedStage() override {
    if (owned_) delete inner_;
  }

  StreamKind getKind() const override { return inner_->getKind(); }
  void reset() override { inner_->reset(); }
  void close() override { inner_->close(); }
  int getChar() override {
    if (ended_) return EOF;
    const int c = inner_->getChar();
    if (c != EOF && !counted(1)) return EOF;
    return c;
  }
  int lookChar() override { return ended_ ? EOF : inner_->lookChar(); }
  int getUnfilteredChar() override { return inner_->getUnfilteredChar(); }
  void unfilteredReset() override { inner_->unfilteredReset(); }
  Goffset getPos() override { return inner_->getPos(); }
  void setPos(Goffset pos, int dir) override { inner_->setPos(pos, dir); }
  bool isBinary(bool last) const override { return inner_->isBinary(last); }
  BaseStream* getBaseStream() override { return inner_->getBaseStream(); }
  Stream* getUndecodedStream() override { return inner_->getUndecodedStream(); }
  Dict* getDict() override { return inner_->getDict(); }
  Object* getDictObject() override { return inner_->getDictObject(); }
  Stream* getNextStream() const override { return inner_; }

 private:
  bool hasGetChars() override { return true; }
  int getChars(int wanted, unsigned char* buffer) override {
    if (ended_) return 0;
    const int got = inner_->doGetChars(wanted, buffer);
    if (got > 0 && !counted(got)) return 0;
    return got;
  }
  bool counted(int bytes) {
    if (count_ == nullptr || (*count_)(bytes)) return true;
    ended_ = true;
    return false;
  }

  Stream* inner_;
  bool owned_;
  const Count* count_;
  bool ended_ = false;
};

// A content stream's filters applied again one by one over the bytes under them, each stage's output
// counted: what a chain inflates at an intermediate stage (a FlateDecode of megabytes of white space that an
// ASCIIHexDecode after it reads as nothing) costs the reading as much as its last stage's output.
class CountedChain {
 public:
  CountedChain(Stream& stream, XRef* xref, const CountedStage::Count& count) {
    Dict* dict = stream.getDict();
    Object filters = dict->lookup("Filter");
    if (filters.isNull()) filters = dict->lookup("F");
    Object params = dict->lookup("DecodeParms");
    if (params.isNull()) params = dict->lookup("DP");
    top_ = new CountedStage(stream.getUndecodedStream(), false, nullptr);
    const int stages = filters.isArray() ? filters.arrayGetLength() : filters.isNull() ? 0 : 1;
    if (stages == 0) top_ = new CountedStage(top_, true, &count);
    for (int i = 0; i < stages; ++i) {
      Object name = filters.isArray() ? filters.arrayGet(i) : filters.copy();
      Object parameters = params.isArray() ? params.arrayGet(i) : (filters.isArray() ? Object(objNull) : params.copy());
      Dict* stage = new Dict(xref);
      stage->add("Filter", std::move(name));
      if (!parameters.isNull()) stage->add("DecodeParms", std::move(parameters));
      stages_.emplace_back(stage);  // the filter may keep a pointer into it
      top_ = new CountedStage(top_->addFilters(stage), true, &count);
    }
  }
  ~CountedChain() { delete top_; }
  CountedChain(const CountedChain&) = delete;
  CountedChain& operator=(const CountedChain&) = delete;

  Stream& top() { return *top_; }

 private:
  std::vector<Object> stages_;
  Stream* top_ = nullptr;
};

}  // namespace

struct PdfContentBudget::Reader {
  // A form XObject's stream and its own resources (a dictionary, else none), these in front of the ones it
  // was invoked under.
  struct Form {
    Object stream;
    Object resources;
  };

  PDFDoc* document = nullptr;
  std::uint64_t document_bytes = 0;
  std::uint64_t page_bytes = 0;
  std::int64_t text_operators = 0;
  std::int64_t form_runs = 0;
  // The forms being run, by object number: one that invokes itself again is not run again (nor is it by the
  // library).
  std::set<int> running;
  std::vector<Dict*> resources;  // innermost last
  std::vector<std::vector<unsigned char>> blocks;
  std::map<int, Form> forms;
  std::optional<std::string> passed;

  bool stop(std::string limit) {
    passed = std::move(limit);
    return false;
  }

  // The output of one stage of a content stream's filters.
  bool count_bytes(int got) {
    page_bytes += static_cast<std::uint64_t>(got);
    document_bytes += static_cast<std::uint64_t>(got);
    if (page_bytes > kMaxPdfPageContentBytes) return stop(page_bytes_limit());
    if (document_bytes > kMaxPdfContentBytes) return stop(document_bytes_limit());
    return true;
  }

  // The streams of one content (a stream, or an array of them read as one), tokenized together.
  bool read_content(const Object& content, int depth) {
    PdfContentReadings tokenizer([this, depth](std::string_view op, const std::string* operand, const std::string* other) {
      if (is_text_showing(op)) {
        if (++text_operators > kMaxPdfTextOperators) return stop(text_operators_limit());
        return true;
      }
      if (op != "Do") return true;
      if (operand != nullptr && !run_form(*operand, depth + 1)) return false;
      return other == nullptr || run_form(*other, depth + 1);
    });
    // One block for each depth (forms deeper than the limit are never read), kept from one content to the
    // next; sized once, so that a deeper content never moves a shallower one's block.
    if (blocks.empty()) blocks.resize(static_cast<std::size_t>(kMaxPdfFormDepth) + 1);
    std::vector<unsigned char>& block = blocks.at(static_cast<std::size_t>(depth));
    block.resize(kBlockBytes);
    const CountedStage::Count count = [this](int got) { return count_bytes(got); };
    const auto read_stream = [&](const Object& stream) {
      if (!stream.isStream()) return true;
      CountedChain chain(*stream.getStream(), document->getXRef(), count);
      Stream& str = chain.top();
      str.reset();
      bool go_on = true;
      for (;;) {
        const int got = str.doGetChars(kBlockBytes, block.data());
        if (passed) {
          go_on = false;
          break;
        }
        if (got <= 0) break;
        if (!tokenizer.feed(block.data(), static_cast<std::size_t>(got))) {
          go_on = false;
          break;
        }
      }
      str.close();
      return go_on;
    };
    if (content.isArray()) {
      for (int i = 0; i < content.arrayGetLength(); ++i) {
        if (!read_stream(content.arrayGet(i))) {
          if (tokenizer.too_many()) stop(inline_images_limit());
          return false;
        }
      }
    } else if (!read_stream(content)) {
      if (tokenizer.too_many()) stop(inline_images_limit());
      return false;
    }
    if (tokenizer.too_many()) return stop(inline_images_limit());
    return tokenizer.finish();
  }

  // A form XObject's stream with its own resources in front of the ones it was invoked under.
  static Form form_of(Object stream) {
    Form form;
    if (!stream.isStream()) return form;
    form.resources = stream.streamGetDict()->lookup("Resources");
    form.stream = std::move(stream);
    return form;
  }

  bool run_stream_as_form(const Form& form, int depth) {
    if (!form.stream.isStream()) return true;
    if (depth > kMaxPdfFormDepth) return stop(form_depth_limit());
    if (++form_runs > kMaxPdfFormRuns) return stop(form_runs_limit());
    const bool pushed = form.resources.isDict();
    if (pushed) resources.push_back(form.resources.getDict());
    const bool go_on = read_content(form.stream, depth);
    if (pushed) resources.pop_back();
    return go_on;
  }

  // The XObject of that name in the innermost resources that list it, run when it is a form.
  bool run_form(const std::string& name, int depth) {
    for (auto level = resources.rbegin(); level != resources.rend(); ++level) {
      const Object xobjects = (*level)->lookup("XObject");
      if (!xobjects.isDict()) continue;
      const Object& reference = xobjects.dictLookupNF(name.c_str());
      if (reference.isNull()) continue;
      if (!reference.isRef()) return true;  // a stream is never a direct object
      const int number = reference.getRefNum();
      if (!running.insert(number).second) return true;
      Form unkept;
      const bool go_on = run_stream_as_form(form_object(reference, unkept), depth);
      running.erase(number);
      return go_on;
    }
    return true;
  }

  // The form of that reference (no stream when it is no form), fetched once for the first forms met, so that
  // a form run again and again is not parsed from the file each time; each fetched stream holds its
  // decoder's window, so the others are fetched into `unkept` for one run.
  const Form& form_object(const Object& reference, Form& unkept) {
    const int number = reference.getRefNum();
    if (auto kept = forms.find(number); kept != forms.end()) return kept->second;
    Object fetched = reference.fetch(document->getXRef());
    if (!fetched.isStream() || !fetched.streamGetDict()->lookup("Subtype").isName("Form")) fetched = Object(objNull);
    Form form = form_of(std::move(fetched));
    if (forms.size() < kFormsKept) return forms.emplace(number, std::move(form)).first->second;
    unkept = std::move(form);
    return unkept;
  }

  // Every normal appearance of the page's annotations (each state of one that has several).
  bool run_annotations(Page& page) {
    const Object annotations = page.getAnnotsObject();
    if (!annotations.isArray()) return true;
    for (int i = 0; i < annotations.arrayGetLength(); ++i) {
      const Object annotation = annotations.arrayGet(i);
      if (!annotation.isDict()) continue;
      const Object appearances = annotation.dictLookup("AP");
      if (!appearances.isDict()) continue;
      Object normal = appearances.dictLookup("N");
      if (normal.isStream()) {
        if (!run_stream_as_form(form_of(std::move(normal)), 1)) return false;
      } else if (normal.isDict()) {
        for (int state = 0; state < normal.dictGetLength(); ++state) {
          if (!run_stream_as_form(form_of(normal.dictGetVal(state)), 1)) return false;
        }
      }
    }
    return true;
  }
};

PdfContentBudget::PdfContentBudget(PDFDoc& document) : reader_(std::make_unique<Reader>()) {
  reader_->document = &document;
}

PdfContentBudget::~PdfContentBudget() = default;

std::optional<std::string> PdfContentBudget::admit_page(int number) {
  Reader& r = *reader_;
  if (r.passed) return r.passed;
  // The extractor opened the document and checked its page count, so neither fails here in practice; if one
  // did, the page is not read uncounted.
  if (!r.document->isOk()) return r.passed = "Unable to read PDF: its content streams cannot be counted";
  Page* page = r.document->getPage(number);
  if (page == nullptr) return r.passed = "Unable to read PDF page " + std::to_string(number);
  r.page_bytes = 0;
  r.resources.clear();
  if (Dict* own = page->getResourceDict(); own != nullptr) r.resources.push_back(own);
  if (r.read_content(page->getContents(), 0)) r.run_annotations(*page);
  return r.passed;
}

}  // namespace tessaron
