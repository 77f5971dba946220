// Record declarations: a record is a plain struct plus one DORVANE_RECORD line naming its fields
// in declaration order. The one argument reader (json_reader.h), the one JSON writer
// (json_writer.h) and the database row reader (db/statement.h) all work from that list, so a
// record's key order, array form and column order can never disagree.
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>

namespace dorvane {

template <class Owner, class Member>
struct FieldDesc {
  const char* key;
  Member Owner::*member;
  using owner_type = Owner;
  using member_type = Member;
};

template <class Owner, class Member>
constexpr FieldDesc<Owner, Member> field(const char* key, Member Owner::*member) {
  return {key, member};
}

// Specialised for each record by DORVANE_RECORD (or by hand where a key is no C++ name):
//   static constexpr const char* name;   -> "struct Name", "struct Name with N elements"
//   static constexpr auto fields();      -> tuple of FieldDesc in declaration order
template <class T>
struct RecordTraits;

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordTraits<T>::name)>> : std::true_type {};
template <class T>
inline constexpr bool is_record_v = is_record<T>::value;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(RecordTraits<T>::fields())>;
}

// Calls f(desc) for each field in declaration order; stops when f returns false.
template <class T, class F>
constexpr bool for_each_field(F&& f) {
  return std::apply([&](const auto&... desc) { return (f(desc) && ...); }, RecordTraits<T>::fields());
}

// The fields of a base record as fields of a record derived from it, in the base's order.
template <class Derived, class Base>
constexpr auto inherited_fields() {
  static_assert(std::is_base_of_v<Base, Derived>, "a record extends only its own base records");
  return std::apply(
      [](const auto&... desc) {
        return std::make_tuple(field(
            desc.key, static_cast<typename std::decay_t<decltype(desc)>::member_type Derived::*>(desc.member))...);
      },
      RecordTraits<Base>::fields());
}

}  // namespace dorvane

// --- DORVANE_RECORD(Type, field, field, ...) -------------------------------------------------
#define DORVANE_PARENS ()
#define DORVANE_EXPAND(...) DORVANE_EXPAND4(DORVANE_EXPAND4(DORVANE_EXPAND4(DORVANE_EXPAND4(__VA_ARGS__))))
#define DORVANE_EXPAND4(...) DORVANE_EXPAND3(DORVANE_EXPAND3(DORVANE_EXPAND3(DORVANE_EXPAND3(__VA_ARGS__))))
#define DORVANE_EXPAND3(...) DORVANE_EXPAND2(DORVANE_EXPAND2(DORVANE_EXPAND2(DORVANE_EXPAND2(__VA_ARGS__))))
#define DORVANE_EXPAND2(...) DORVANE_EXPAND1(DORVANE_EXPAND1(DORVANE_EXPAND1(DORVANE_EXPAND1(__VA_ARGS__))))
#define DORVANE_EXPAND1(...) __VA_ARGS__
#define DORVANE_FOR_EACH(macro, T, ...) __VA_OPT__(DORVANE_EXPAND(DORVANE_FOR_EACH_HELPER(macro, T, __VA_ARGS__)))
#define DORVANE_FOR_EACH_HELPER(macro, T, a1, ...) \
  macro(T, a1) __VA_OPT__(, DORVANE_FOR_EACH_AGAIN DORVANE_PARENS(macro, T, __VA_ARGS__))
#define DORVANE_FOR_EACH_AGAIN() DORVANE_FOR_EACH_HELPER
#define DORVANE_FIELD_DESC(T, m) ::dorvane::field(#m, &T::m)

// Must be used inside namespace dorvane, after the struct definition.
#define DORVANE_RECORD(Type, ...) DORVANE_NAMED_RECORD(Type, #Type, __VA_ARGS__)

// The same for a record whose name in messages is not the type as written, such as a type in a
// nested namespace: DORVANE_NAMED_RECORD(google::Thread, "Thread", id, snippet, messages).
#define DORVANE_NAMED_RECORD(Type, Name, ...)                                          \
  template <>                                                                          \
  struct RecordTraits<Type> {                                                          \
    static constexpr const char* name = Name;                                          \
    static constexpr auto fields() {                                                   \
      return std::make_tuple(DORVANE_FOR_EACH(DORVANE_FIELD_DESC, Type, __VA_ARGS__)); \
    }                                                                                  \
  }

// A record made of its base records: DORVANE_RECORD_EXTENDS(ContactFull, Contact, ChildLists)
// gives ContactFull the fields of Contact, then those of ChildLists, without listing them again.
#define DORVANE_RECORD_EXTENDS(Type, ...)                                                   \
  template <>                                                                               \
  struct RecordTraits<Type> {                                                               \
    static constexpr const char* name = #Type;                                              \
    static constexpr auto fields() {                                                        \
      return std::tuple_cat(DORVANE_FOR_EACH(DORVANE_INHERITED_FIELDS, Type, __VA_ARGS__)); \
    }                                                                                       \
  }
#define DORVANE_INHERITED_FIELDS(T, Base) ::dorvane::inherited_fields<T, Base>()
