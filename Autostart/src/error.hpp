// The one error type of the autostart runner.
//
// An error is thrown where an operation fails, naming that operation; every
// step it passes through on the way out adds its own name, so the diagnostic
// can show the whole chain from `main` down to the failed operation.
#pragma once

#include <exception>
#include <string>
#include <vector>

class Error : public std::exception {
  public:
    // `kind` names the class of failure ("FileError", "IniError", ...),
    // `message` is what went wrong in the platform's or the parser's words,
    // `operation` is the innermost link of the chain ("read \"/a/b\"").
    Error(std::string kind, std::string message, std::string operation);

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& kind() const { return kind_; }

    // Records that the error passed out of `step`; called innermost first.
    void add_step(std::string step) { chain_.push_back(std::move(step)); }

    // The chain outermost first, e.g. {"main", "ensure_dirs", "make directory ..."}.
    std::vector<std::string> chain() const { return {chain_.rbegin(), chain_.rend()}; }

  private:
    std::string kind_;
    std::string message_;
    std::vector<std::string> chain_; // innermost first
};

// An Error of kind "FileError" carrying strerror(`err`).
Error file_error(int err, std::string operation);

// Quotes a path or name for a diagnostic: "/home/u/.config".
std::string quoted(const std::string& text);

// Writes the diagnostic of an error that ends the run to standard error:
//   <program>: error
//     in main
//     in <step> ...
//   <kind>: <message>
// Never throws; a diagnostic that cannot be written is lost.
void write_diagnostic(const char* program, const std::exception& error) noexcept;
