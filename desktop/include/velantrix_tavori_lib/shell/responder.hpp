#pragma once
// The answer channel of one page command: it takes exactly one answer, a JSON
// value or an error text; later answers are dropped. A channel that ends without an
// answer (a task that died, a body that threw) rejects, so no page call waits forever.
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace velantrix_tavori_lib::shell {

// What goes to the page, answers and event payloads alike, keeps its keys in the
// order they were written: records with a fixed key order arrive as written, and
// sorted documents stay sorted.
using Value = nlohmann::ordered_json;
using Answer = std::expected<Value, std::string>;

inline constexpr std::string_view kNoAnswer = "command ended without an answer";

class Responder {
  public:
    using Deliver = std::function<void(Answer)>;

    explicit Responder(Deliver deliver) : deliver_(std::move(deliver)) {}
    Responder(Responder&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
    Responder& operator=(Responder&& other) noexcept {
        deliver_ = std::exchange(other.deliver_, nullptr);
        return *this;
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder() { reject(std::string(kNoAnswer)); }

    void answer(Answer answer) {
        if (auto deliver = std::exchange(deliver_, nullptr)) deliver(std::move(answer));
    }
    void resolve(Value value) { answer(std::move(value)); }
    void reject(std::string error) { answer(std::unexpected(std::move(error))); }
    bool answered() const { return !deliver_; }

  private:
    Deliver deliver_;
};

}  // namespace velantrix_tavori_lib::shell
