#include "commands/member_names.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

#include "platform/util.h"
#include "sync/change_tracker.h"

namespace dorvane {

namespace {

// Namespace of the derived member row ids.
constexpr const char* kMemberIdNamespace = "3b8e0f0e-5c1d-4f7a-9a43-2f6d1c8b7e55";

bool shows_nothing(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0; }

// The composed form (NFC) of valid UTF-8: "é" typed as one character and as "e" with a combining
// accent are one text. Should ICU fail, the text stays as it came.
std::string composed(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return text;
  const auto length = static_cast<int32_t>(text.size());
  std::vector<UChar> wide(text.size() + 1);
  int32_t wide_length = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, text.data(), length, &status);
  if (U_FAILURE(status)) return text;
  if (unorm2_isNormalized(nfc, wide.data(), wide_length, &status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  // Composing never lengthens a text by more than a factor of three in UTF-16.
  std::vector<UChar> normal(static_cast<std::size_t>(wide_length) * 3 + 1);
  const int32_t normal_length = unorm2_normalize(nfc, wide.data(), wide_length, normal.data(),
                                                 static_cast<int32_t>(normal.size()), &status);
  if (U_FAILURE(status)) return text;
  std::string out(static_cast<std::size_t>(normal_length) * 3, '\0');
  int32_t out_length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, normal.data(), normal_length, &status);
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

}  // namespace

std::string member_name_key(std::string_view name) {
  std::vector<UChar32> points;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;  // a broken sequence compares as the replacement character
    if (shows_nothing(c)) continue;
    points.push_back(u_foldCase(c, U_FOLD_CASE_DEFAULT));
  }
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && u_isUWhiteSpace(points[begin])) ++begin;
  while (end > begin && u_isUWhiteSpace(points[end - 1])) --end;
  std::string out;
  for (std::size_t k = begin; k < end; ++k) {
    uint8_t buf[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, points[k]);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  // Folded first, composed last: folding may leave an accent beside its letter.
  return composed(out);
}

std::string member_row_id(std::string_view workspace_id, std::string_view user_name) {
  return name_based_uuid(kMemberIdNamespace, std::string(workspace_id) + "/team_member/" + member_name_key(user_name));
}

Result<std::string> free_member_row_id(Connection& conn, std::string_view workspace_id, std::string_view user_name) {
  std::string id = member_row_id(workspace_id, user_name);
  for (;;) {
    auto removed = is_tombstoned(conn, "team_member", id);
    if (!removed) return removed.take_error();
    if (!*removed) return id;
    id = name_based_uuid(kMemberIdNamespace, id + "/after_removal");
  }
}

}  // namespace dorvane
