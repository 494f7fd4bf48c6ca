// The one error type of both programs, and how it travels.
//
// An error is made where an operation fails, naming that operation; every
// step it passes through on the way out adds its own name, so the diagnostic
// shows the whole chain from the start of the run down to the failed
// operation.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zandrel {

class Error : public std::exception {
  public:
    // `kind` names the class of failure ("FileError", "OutputError", ...),
    // `message` says what went wrong, in the platform's words where it has
    // any. The first form is for an operation that runs as a step (below)
    // and so names itself; the second names the failed `operation` here
    // ("read \"/a/b\""), the innermost link of the chain.
    Error(std::string kind, std::string message);
    Error(std::string kind, std::string message, std::string operation);

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& kind() const { return kind_; }

    // Records that the error passed out of `step`; called innermost first.
    void add_step(std::string step) { chain_.insert(chain_.begin(), std::move(step)); }

    // The chain outermost first, e.g. {"main", "ensure_dirs", "make directory ..."}.
    const std::vector<std::string>& chain() const { return chain_; }

  private:
    std::string kind_;
    std::string message_;
    std::vector<std::string> chain_;
};

// An Error of `kind` carrying strerror(`err`).
Error system_error(std::string kind, int err);
Error system_error(std::string kind, int err, std::string operation);

// The Error for an allocation that failed in `operation`.
Error out_of_memory(std::string operation);

// `text` in double quotes, a line feed or carriage return in it shown as \n
// or \r, so that one step stays one line of the diagnostic.
std::string quoted(std::string_view text);

// Runs `body` as the step `name` and gives back what it returns. An Error
// passing out of it records the step; running out of memory becomes a
// MemoryError of this step, and any other standard exception an
// InternalError of it, so that every failure reaches the diagnostic with its
// chain. Exceptions of other types pass through untouched.
template <class Body>
decltype(auto) step(std::string_view name, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (Error& error) {
        error.add_step(std::string(name));
        throw;
    } catch (const std::bad_alloc&) {
        throw out_of_memory(std::string(name));
    } catch (const std::exception& error) {
        throw Error("InternalError", error.what(), std::string(name));
    }
}

// Writes the diagnostic of the exception being handled to standard error and
// returns the exit status 1; called only inside a catch block. For an Error:
//   <program>: error
//     in main
//     in <step> ...
//   <kind>: <message>
// Never throws; a diagnostic that cannot be written is lost.
int report_uncaught(std::string_view program) noexcept;

} // namespace zandrel
