// Structure and media nodes: tables with header rows and cell spans, column
// rows, tab navigators, link blocks, "Mentioned in" lists, images with their
// light and dark variants, videos, thematic breaks, superscript and
// subscript; and the two variant pickers.
#include <charconv>
#include <cmath>
#include <limits>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVCommandLineParser.h"
#include "foundation/QVHosts.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/nodes/QVDocCFiles.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

namespace {

using QVJSON::find;
using QVEscape::attributeValue;
using QVNodeValues::forEachElement;
using QVNodeValues::textOf;

// True only for a text value with at least one character. It decides whether anchors, alt text,
// poster addresses and tutorial times are written, so an empty one produces no empty attribute or
// span.
bool isNonEmptyText(const nlohmann::json* value) {
  const std::string* text = textOf(value);
  return text && !text->empty();
}

// Whether a variant's traits hold `trait`; a variant without traits has none.
bool hasTrait(const nlohmann::json& variant, std::string_view trait) {
  // Every trait is checked, with no early stop. Elements that are not text never match, so traits
  // ["2x", 3] hold "2x" but not "3".
  bool found = false;
  forEachElement(find(variant, "traits"), [&](const nlohmann::json& element) {
    if (const std::string* text = textOf(&element); text && *text == trait) found = true;
  });
  return found;
}

// Whether a caption's abstract has anything in it (a list or a node).
bool captionAbstractHasContent(const nlohmann::json* abstract) {
  // A missing abstract means no caption. A list or node must have something in it. Any other kind,
  // a JSON null included, stops the page with a QVRenderingError.
  if (!abstract) return false;
  if (abstract->is_array() || abstract->is_object()) return !abstract->empty();
  throw QVRenderingError("an abstract that is neither a list nor a node");
}

// Counters and spans come from page data: sums are held at the limits.
int64_t saturatingAdd(int64_t a, int64_t b) {
  // Overflow is only possible when a and b share a sign, so b's sign gives the direction. For
  // example, max + 1 stays at max and min + -1 stays at min.
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// A size with six decimals, as "%f" writes it in the C locale.
std::string sixDecimals(double value) {
  // Fixed notation of the largest double needs as many digits as max_exponent10 plus one. The
  // extra room holds the sign, the point and six decimals. to_chars writes no terminator, so the
  // string ends at result.ptr: 2.5 gives "2.500000".
  char buffer[std::numeric_limits<double>::max_exponent10 + 32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

// Rejects NaN, infinities, zero and negatives. A missing size read as 0.0 therefore never reaches
// the width or height attributes.
bool isPositiveSize(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

// ---- variants ----

const nlohmann::json* QVXcode12Viewer::lightImageVariantInArray(const nlohmann::json* variants) const {
  // Takes the first variant without the "dark" trait, or the first variant if every one is dark.
  // It returns null for an absent or empty list. For example, [dark, plain] gives plain and [dark,
  // dark] gives the first. Once a light variant is found, the rest are skipped.
  const nlohmann::json* first = nullptr;
  const nlohmann::json* light = nullptr;
  forEachElement(variants, [&](const nlohmann::json& element) {
    if (light) return;
    const nlohmann::json& variant = QVNodeValues::asObject(element);
    if (!first) first = &variant;
    if (!hasTrait(variant, "dark")) light = &variant;
  });
  return light ? light : first;
}

// The first variant with the "dark" trait, or null when there is none. The caller then falls back
// to the light choice.
const nlohmann::json* QVXcode12Viewer::darkImageVariantInArray(const nlohmann::json* variants) const {
  const nlohmann::json* dark = nullptr;
  forEachElement(variants, [&](const nlohmann::json& element) {
    if (!dark && hasTrait(QVNodeValues::asObject(element), "dark")) dark = &element;
  });
  return dark;
}

const nlohmann::json* QVXcode12Viewer::imageVariant(const nlohmann::json& reference) const {
  const nlohmann::json* variants = find(reference, "variants");
  // The setting is read at each node: a run's appearance is set before the
  // page, never during it.
  if (QVCommandLineParser::sharedParser().isDark()) {
    // In a dark run a dark variant wins; without one, a dark run shows the light choice.
    if (const nlohmann::json* dark = darkImageVariantInArray(variants)) return dark;
  }
  return lightImageVariantInArray(variants);
}

const nlohmann::json* QVXcode12Viewer::pageReference(const nlohmann::json* identifier) const {
  // The identifier must be text. It is used as a key into the page's "references", and only an
  // object counts, so callers given null skip the node and write nothing.
  const std::string* key = textOf(identifier);
  const nlohmann::json* references = key ? find(json(), "references") : nullptr;
  const nlohmann::json* reference = references ? find(*references, *key) : nullptr;
  return reference && reference->is_object() ? reference : nullptr;
}

// ---- captions ----

void QVXcode12Viewer::appendTitledCaption(const nlohmann::json* metadata, std::string& out) {
  const nlohmann::json* title = metadata ? find(*metadata, "title") : nullptr;
  const nlohmann::json* abstract = metadata ? find(*metadata, "abstract") : nullptr;
  // Both title and abstract must be present. With either one missing, no caption is written at
  // all.
  if (!title || !abstract) return;
  out += "<figcaption><strong class='caption-title'>";
  out += renderText(title);
  out += "</strong><div class='caption-content'><div class='abstract formatted-content'><p>";
  appendJSONToHTML(abstract, out);
  out += "</p></div></div></figcaption>";
}

// ---- tables and rows ----

void QVXcode12Viewer::renderTableNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* metadata = find(node, "metadata");
  const nlohmann::json* anchor = metadata ? find(*metadata, "anchor") : nullptr;

  out += "<p>";
  // An empty id would be no id at all: a figure is opened only for a name.
  if (isNonEmptyText(anchor)) {
    out += "<figure id='";
    out += attributeValue(anchor->get<std::string>());
    out += "'>";
  }
  appendTitledCaption(metadata, out);
  out += "<table><tbody>";

  const nlohmann::json* header = find(node, "header");
  const std::string* headerMode = textOf(header);
  // "row" makes the whole first row header cells, "column" the first written cell of each row, and
  // "both" does both. firstRowIsHeader is cleared after the first row.
  bool firstRowIsHeader = headerMode && (*headerMode == "row" || *headerMode == "both");
  const bool firstCellIsHeader = headerMode && (*headerMode == "both" || *headerMode == "column");
  // Span entries are keyed by zero-based "row_column": "1_2" is the second row's third cell.
  const nlohmann::json* spans = find(node, "extendedData");
  int64_t rowNumber = 0;
  forEachElement(find(node, "rows"), [&](const nlohmann::json& row) {
    // Any row that is not a list stops the whole page, including rows written before it.
    if (!row.is_array()) throw QVRenderingError("a table row that is not a list");
    out += "<tr>";
    bool cellIsHeader = firstCellIsHeader;
    int64_t columnNumber = 0;
    for (const nlohmann::json& cell : row) {
      std::string spanText;
      bool skipped = false;
      std::string key = std::to_string(rowNumber);
      key += '_';
      key += std::to_string(columnNumber);
      if (const nlohmann::json* entry = spans ? find(*spans, key) : nullptr) {
        const nlohmann::json& span = QVNodeValues::asObject(*entry);
        const nlohmann::json* colspan = find(span, "colspan");
        const nlohmann::json* rowspan = find(span, "rowspan");
        const int64_t columns = QVNodeValues::integerValue(colspan);
        const int64_t rows = QVNodeValues::integerValue(rowspan);
        // Only the span attributes present in the entry are written, so {"colspan": 2} gives
        // colspan="2" and no rowspan.
        if (colspan) {
          spanText += " colspan=\"";
          spanText += std::to_string(columns);
          spanText += '"';
        }
        if (rowspan) {
          spanText += " rowspan=\"";
          spanText += std::to_string(rows);
          spanText += '"';
        }
        // A cell another one spans over has an entry of size 0; an entry
        // without a size counts as 0 too.
        skipped = columns == 0 || rows == 0;
      }
      if (!skipped) {
        const char* tag = firstRowIsHeader || cellIsHeader ? "th" : "td";
        out += '<';
        out += tag;
        out += spanText;
        out += '>';
        appendJSONToHTML(&cell, out);
        out += "</";
        out += tag;
        out += '>';
        // Cleared only after a written cell, so a skipped spanned cell at the start of a row
        // leaves the header role for the next written one.
        cellIsHeader = false;
      }
      // The column number is the cell's place in its row, written or not.
      columnNumber = saturatingAdd(columnNumber, 1);
    }
    out += "</tr>";
    firstRowIsHeader = false;
    rowNumber = saturatingAdd(rowNumber, 1);
  });
  // "</figure>" closes also when no figure was opened.
  out += "</tbody></table></figure></p>";
}

void QVXcode12Viewer::renderRowNode(const nlohmann::json& node, std::string& out) {
  const int64_t columnCount = QVNodeValues::integerValue(find(node, "numberOfColumns"));
  // A count below 1 writes no row at all. Columns whose size is 0 or less are dropped, so a count
  // of 3 with sizes 2 and 1 gives two columns spanning 2 and 1, one per line on small screens.
  if (columnCount < 1) return;
  out += "<div class='row with-columns' style='--col-count-large: ";
  out += std::to_string(columnCount);
  out += "; --col-count-small: 1;'>";
  QVNodeValues::forEachObject(find(node, "columns"), [&](const nlohmann::json& column) {
    const int64_t size = QVNodeValues::integerValue(find(column, "size"));
    if (size <= 0) return;
    out += "<div class='column' style='--col-span: ";
    out += std::to_string(size);
    out += ";'>";
    appendJSONToHTML(find(column, "content"), out);
    out += "</div>";
  });
  out += "</div>";
}

// ---- tabs ----

void QVXcode12Viewer::renderTabNavigatorNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* tabs = find(node, "tabs");
  if (!tabs || !tabs->is_array()) throw QVRenderingError("tabs that are not a list");

  // Each navigator gets the next group number. Its radio inputs share the name "tabs" plus that
  // number, so checking one unchecks the others only within this navigator.
  const int64_t group = saturatingAdd(lastTabGroupID(), 1);
  setLastTabGroupID(group);
  // The ids of this navigator's tabs are taken before its panes are written,
  // so that a navigator inside a pane numbers its tabs after them.
  const int64_t firstId = lastTabID();
  // The list's size is clamped before conversion, so a huge count cannot turn negative.
  const int64_t count =
      tabs->size() > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                    : int64_t(tabs->size());
  // Tab ids run from firstId upward. With lastTabID at 4 and three tabs, the ids are 4, 5 and 6,
  // and the next navigator starts at 7.
  setLastTabID(saturatingAdd(firstId, count));
  try {
    const std::string groupText = std::to_string(group);
    auto idText = [firstId](size_t index) { return std::to_string(saturatingAdd(firstId, int64_t(index))); };

    out += "<div class='tabNavigator'>";
    // Inputs, labels and panes are written in three passes from the same idText. Label for='tabK'
    // thus matches input id tabK, and only index 0 starts checked and active.
    for (size_t i = 0; i < tabs->size(); ++i) {
      out += "<input type='radio' name='tabs";
      out += groupText;
      out += "' id='tab";
      out += idText(i);
      out += i == 0 ? "' checked='checked'>" : "' >";
    }
    out += "<ul class='nav nav-tabs tabs'>";
    for (size_t i = 0; i < tabs->size(); ++i) {
      const std::string id = idText(i);
      out += "<li class='nav-item' id='tabItem";
      out += id;
      out += "'><label for='tab";
      out += id;
      out += "'>";
      out += renderText(find((*tabs)[i], "title"));
      out += "</label></li>";
    }
    out += "</ul><div class='tab-content'>";
    for (size_t i = 0; i < tabs->size(); ++i) {
      out += i == 0 ? "<div class='tab-pane tab active' id='tab" : "<div class='tab-pane tab ' id='tab";
      out += idText(i);
      out += "'>";
      appendJSONToHTML(find((*tabs)[i], "content"), out);
      out += "</div>";
    }
    out += "</div></div>";
  } catch (...) {
    // A page that fails leaves the ids as a navigator that was never written.
    setLastTabID(firstId);
    throw;
  }
}

// ---- links and mentions ----

void QVXcode12Viewer::renderLinksNode(const nlohmann::json& node, std::string& out) {
  out += "<div class='links-block'>";
  forEachElement(find(node, "items"), [&](const nlohmann::json& identifier) {
    // An item that names no reference is left out without a trace.
    const nlohmann::json* reference = pageReference(&identifier);
    if (!reference) return;
    out += "<div class='link-block topic-link-block'>";
    out += htmlLinkForReference(*reference, true, false, true, std::nullopt);
    // A table of contents shows how long each of its tutorials takes.
    const nlohmann::json* withTimes = find(node, "estimatedTimes");
    // estimatedTimes must be the JSON boolean true; a string "true" or a number shows no times.
    if (const nlohmann::json* time = find(*reference, "estimatedTime");
        withTimes && withTimes->is_boolean() && withTimes->get<bool>() && isNonEmptyText(time)) {
      out += "<span class='tutorial-time'>";
      out += renderText(time);
      out += "</span>";
    }
    // An abstract that is present is wrapped in a paragraph even when it renders to nothing.
    if (const nlohmann::json* abstract = find(*reference, "abstract")) {
      out += "<div><p>";
      appendJSONToHTML(abstract, out);
      out += "</p></div>";
    }
    out += "</div>";
  });
  out += "</div>";
}

void QVXcode12Viewer::renderMentionsNode(const nlohmann::json& node, std::string& out) {
  // The section and its heading are opened at the first mention that resolves, so a list where
  // none resolve writes nothing.
  bool opened = false;
  forEachElement(find(node, "mentions"), [&](const nlohmann::json& identifier) {
    const std::string* path = textOf(&identifier);
    const nlohmann::json* reference = path ? referenceForPath(*path) : nullptr;
    if (!reference) return;
    if (!opened) {
      out += "<section id='mentioned-in' class='section'><h2>Mentioned in</h2><ul class='task-relationships-list'>";
      opened = true;
    }
    out += "<li>";
    out += htmlLinkForReference(*reference, false, false, false, std::nullopt);
    out += "</li>";
  });
  if (opened) out += "</ul></section>";
}

// ---- media ----

std::optional<std::string> QVXcode12Viewer::docCImageDataURI(const nlohmann::json* url) const {
  const std::string* text = textOf(url);
  // Needs a DocC file, a text address and a non-empty base path. Otherwise it gives nullopt and
  // the caller tries the helper's copy next.
  if (!docCFile() || !text || !basePath() || basePath()->empty()) return std::nullopt;
  return QVDocCFiles::imageDataURI(QVDocCFiles::archivePath(*basePath()), *text);
}

std::string QVXcode12Viewer::uniqueFigureID(std::string name) {
  // Without figureIDs_, names come back unchanged. "hero" asked three times gives "hero", "hero-2"
  // and "hero-3". If "hero-2" was already given directly, the second "hero" skips ahead to
  // "hero-3".
  if (!figureIDs_ || figureIDs_->given.insert(name).second) return name;
  // Numbering resumes after the name's last number, so a name used n times
  // costs n tries in all, not n * n / 2.
  size_t& next = figureIDs_->nextNumber.try_emplace(name, 2).first->second;
  for (;; ++next) {
    std::string numbered = name + "-" + std::to_string(next);
    if (figureIDs_->given.insert(numbered).second) {
      // Moves past the number just handed out, so the next request for this name starts one
      // further on.
      ++next;
      return numbered;
    }
  }
}

void QVXcode12Viewer::renderImageNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* identifier = find(node, "identifier");
  const nlohmann::json* reference = pageReference(identifier);
  if (!reference) return;
  const nlohmann::json* variant = imageVariant(*reference);
  if (!variant) return;

  const nlohmann::json* size = find(*variant, "size");
  auto sizeValue = [size](std::string_view key) {
    const nlohmann::json* value = size ? find(*size, key) : nullptr;
    // A missing size object, a missing key or a JSON null all give 0.0. isPositiveSize then
    // rejects it, so neither dimension is written.
    return value && !value->is_null() ? QVNodeValues::doubleValue(value) : 0.0;
  };
  const double width = sizeValue("width");
  const double height = sizeValue("height");

  // The store keeps an image under "io/" and its path on the assets host.
  const nlohmann::json* url = find(*variant, "url");
  std::string assetsHost(QVHosts::kVendorAssetsHost);
  assetsHost += '/';
  std::string key = "io/";
  key += QVString::substringFromString(renderText(url), assetsHost);

  // A DocC archive carries its images beside its pages.
  std::optional<std::string> data = docCImageDataURI(url);
  // The archive copy is tried before the helper's base64 copy. Embedded data gets no lazy loading
  // attributes below.
  if (!data) data = QVXcodeHelper::sharedXcodeHelper().imageBase64StringForHref(key);
  const bool embedded = data.has_value();
  std::string source;
  if (embedded) {
    source = std::move(*data);
  } else {
    // Drops the "io/" prefix and a leading slash: key "io//images/a.png" leaves "images/a.png" to
    // follow the assets root.
    std::string_view path = std::string_view(key).substr(3);
    if (path.starts_with('/')) path.remove_prefix(1);
    source = QVHosts::kVendorAssetsRoot;
    source += path;
    source = attributeValue(std::move(source));
  }

  const nlohmann::json* metadata = find(node, "metadata");
  std::string caption;
  // Unlike appendTitledCaption, the title is optional here; only the abstract decides whether a
  // caption appears.
  if (captionAbstractHasContent(metadata ? find(*metadata, "abstract") : nullptr)) {
    caption = "<figcaption>";
    if (const nlohmann::json* title = find(*metadata, "title")) {
      caption += "<strong class='caption-title'>";
      caption += renderText(title);
      caption += "</strong>";
    }
    caption += "<div class='caption-content'><div class='abstract formatted-content'><p>";
    appendJSONToHTML(find(*metadata, "abstract"), caption);
    caption += "</p></div></div></figcaption>";
  }

  const nlohmann::json* anchor = metadata ? find(*metadata, "anchor") : nullptr;
  // The anchor becomes a separate named link before the figure, because the figure's own id comes
  // from the identifier.
  if (isNonEmptyText(anchor)) {
    out += "<a name='";
    out += attributeValue(anchor->get<std::string>());
    out += "'></a>";
  }
  out += "<figure id='";
  // The identifier is text here because pageReference only resolves text. uniqueFigureID keeps an
  // image used twice on a page from sharing an id.
  out += attributeValue(uniqueFigureID(QVString::substringFromString(identifier->get_ref<const std::string&>(), "media-")));
  out += "'>";
  out += caption;
  out += "<picture><img class='centered-block quor-ignore-dark-mode' ";
  // Both sizes must be usable; with either one rejected, neither attribute is written.
  if (isPositiveSize(width) && isPositiveSize(height)) {
    out += "width='";
    out += sixDecimals(width);
    out += "' height='";
    out += sixDecimals(height);
    out += "'";
  }
  out += embedded ? " srcset='" : " decoding='async' loading='lazy' srcset='";
  out += source;
  // The "2x" descriptor tells the browser the single source is a double-density image.
  if (hasTrait(*variant, "2x")) out += " 2x";
  out += "' ";
  // Alt text is taken from the reference, so every variant shares it.
  if (const nlohmann::json* alt = find(*reference, "alt"); isNonEmptyText(alt)) {
    out += "alt='";
    out += attributeValue(alt->get<std::string>());
    out += "'";
  }
  out += "></picture></figure>";
}

void QVXcode12Viewer::renderVideoNode(const nlohmann::json& node, std::string& out) {
  const nlohmann::json* reference = pageReference(find(node, "identifier"));
  if (!reference) return;
  const nlohmann::json* poster = find(*reference, "poster");
  if (!poster) return;
  const nlohmann::json* variant = imageVariant(*reference);
  if (!variant) return;
  // A poster that does not resolve only drops the poster attribute; the video is still written.
  const nlohmann::json* posterReference = pageReference(poster);
  const nlohmann::json* posterVariant = posterReference ? imageVariant(*posterReference) : nullptr;

  // Only a video on the web plays: a relative one would be looked for beside
  // the page the host shows.
  const std::string* url = textOf(find(*variant, "url"));
  // The case-insensitive prefix also admits "https" and "HTTP" addresses.
  if (!url || !QVString::hasCaseInsensitivePrefix(*url, "http")) return;

  out += "<div class='video-replay-container'><figure><video controls ";
  if (const nlohmann::json* posterURL = posterVariant ? find(*posterVariant, "url") : nullptr;
      isNonEmptyText(posterURL)) {
    out += "poster='";
    out += attributeValue(posterURL->get<std::string>());
    out += "'";
  }
  out += " playsinline width=920><source src='";
  out += attributeValue(*url);
  out += "'></video>";
  const nlohmann::json* metadata = find(node, "metadata");
  // Video captions take only the abstract; a title in the metadata is not shown.
  if (const nlohmann::json* abstract = metadata ? find(*metadata, "abstract") : nullptr) {
    out += "<figcaption style='text-align:center'>";
    appendJSONToHTML(abstract, out);
    out += "</figcaption>";
  }
  out += "</figure></div>";
}

// ---- small nodes ----

void QVXcode12Viewer::renderThematicBreakNode(const nlohmann::json&, std::string& out) { out += "<hr>"; }

// Superscript and subscript both wrap the node's inline content and nothing else.
void QVXcode12Viewer::renderSuperscriptNode(const nlohmann::json& node, std::string& out) {
  out += "<sup>";
  appendJSONToHTML(find(node, "inlineContent"), out);
  out += "</sup>";
}

void QVXcode12Viewer::renderSubscriptNode(const nlohmann::json& node, std::string& out) {
  out += "<sub>";
  appendJSONToHTML(find(node, "inlineContent"), out);
  out += "</sub>";
}
