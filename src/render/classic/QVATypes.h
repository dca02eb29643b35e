#pragma once
// The entry-type vocabulary: every docset index row, table-of-contents anchor
// and symbol row is classified by one word of this ordered registry
// ("Method", "Property", "Class", ...).
//
// Every key is compared exactly and case-sensitively: "tag" (a short kind
// standing for "Type") and "Tag" (a row of its own) are different keys.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One registry row: the entry type, its plural (used as a group heading) and
// the other names that stand for it (short symbol kinds of the store and group
// headings), or none.
class QVAType {
 public:
  QVAType(std::string humanType, std::string humanTypePlural);

  static QVAType typeWithHumanType(std::string humanType, std::string humanTypePlural);
  static QVAType typeWithHumanType(std::string humanType, std::string humanTypePlural,
                                   std::vector<std::string> aliases);

  const std::string& humanType() const { return humanType_; }
  const std::string& humanTypePlural() const { return humanTypePlural_; }
  const std::optional<std::vector<std::string>>& aliases() const { return aliases_; }

  // "singular - plural - (aliases)", for diagnostics.
  std::string description() const;

 private:
  std::string humanType_;
  std::string humanTypePlural_;
  std::optional<std::vector<std::string>> aliases_;
};

// The registry: 108 rows in a fixed order and the lookup maps derived from
// them. Built once on first use and never changed afterwards, so the views it
// hands out stay valid for the whole process.
class QVATypes {
 public:
  using NameMap = std::unordered_map<std::string_view, std::string_view>;

  static const QVATypes& sharedTypes();

  // The singular of a plural name, else `notFoundReturn`. A returned view
  // points into the registry or at the caller's fallback.
  static std::optional<std::string_view> singularFromPlural(
      std::string_view plural, std::optional<std::string_view> notFoundReturn = std::nullopt);
  // The singular of any singular, plural or alias, else `notFoundReturn`.
  static std::optional<std::string_view> singularFromEncoded(
      std::string_view encoded, std::optional<std::string_view> notFoundReturn = std::nullopt);
  // The plural of a singular or alias; "Unknown" when no row knows the name.
  static std::string_view pluralFromEncoded(std::string_view encoded);

  // The entry type of a Scala declaration kind, by its ending; none when no
  // ending matches.
  std::optional<std::string_view> typeFromScalaType(std::string_view scalaType) const;
  // An SQL ORDER BY clause that sorts index rows by registry order, the
  // platform's main kind first, then by name length. `docsetIndex` selects
  // the column names of a docset index ("type", "name") over those of the
  // vendor's token tables.
  std::string unifiedSQLiteOrder(bool docsetIndex, std::string_view platform) const;

  const std::vector<QVAType>& orderedTypeObjects() const { return orderedTypeObjects_; }
  const std::vector<std::string_view>& orderedTypes() const { return orderedTypes_; }
  // Singular, plural and alias -> singular.
  const NameMap& encodedToSingular() const { return encodedToSingular_; }
  // Singular and alias -> plural.
  const NameMap& encodedToPlural() const { return encodedToPlural_; }
  // Each row's plural followed by its aliases, in registry order, then "See also".
  const std::vector<std::string_view>& orderedHeaders() const { return orderedHeaders_; }
  const NameMap& pluralToSingular() const { return pluralToSingular_; }

  // The maps hold views into the rows: the registry never moves.
  QVATypes(const QVATypes&) = delete;
  QVATypes& operator=(const QVATypes&) = delete;

 private:
  QVATypes();
  void setUp();

  std::vector<QVAType> orderedTypeObjects_;
  std::vector<std::string_view> orderedTypes_;
  NameMap encodedToSingular_;
  NameMap encodedToPlural_;
  std::vector<std::string_view> orderedHeaders_;
  NameMap pluralToSingular_;
};
