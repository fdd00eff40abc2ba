// Errors as values. Every fallible operation returns Result<T> (or Status);
// no exception crosses a module boundary.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace pel {

// What went wrong, where a caller must tell failures apart (a missing path is
// often normal; a refused one is not).
enum class ErrorKind { Other, NotExist, Exist, Permission, CrossDevice, NotEmpty };

// A failure: one line of English text, lower-case start, no final stop.
// Causes are appended after ": " (see Wrap), which keeps the cause's kind.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return std::unexpected(Error{std::move(message), kind});
}

// "context: cause".
inline std::unexpected<Error> Wrap(const std::string& context, const Error& cause) {
  return std::unexpected(Error{context + ": " + cause.message, cause.kind});
}

inline Status Ok() { return {}; }

// A result plus an error that did not stop it (a listing that broke off
// part-way, a batch in which one step failed) is a record of what was done
// with a member `std::optional<Error> error`, set when something failed, so
// that it reads `if (outcome.error)`. AsStatus hands it on where the failure
// does stop the caller.
inline Status AsStatus(const std::optional<Error>& error) {
  if (error) return std::unexpected(*error);
  return Ok();
}

}  // namespace pel

// Early return of the error of a Result/Status expression.
#define PEL_TRY(expr)                                                                                             \
  do {                                                                                                            \
    if (auto pel_try_result = (expr); !pel_try_result) return std::unexpected(std::move(pel_try_result).error()); \
  } while (0)

#define PEL_CONCAT_INNER(a, b) a##b
#define PEL_CONCAT(a, b) PEL_CONCAT_INNER(a, b)

// PEL_ASSIGN_OR_RETURN(auto x, expr): binds the value or returns the error.
#define PEL_ASSIGN_OR_RETURN(decl, expr) PEL_ASSIGN_OR_RETURN_IMPL(PEL_CONCAT(pel_r_, __LINE__), decl, expr)
#define PEL_ASSIGN_OR_RETURN_IMPL(tmp, decl, expr)          \
  auto tmp = (expr);                                        \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)
