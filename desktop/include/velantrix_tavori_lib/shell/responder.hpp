#pragma once
// The answer channel of one page command: it takes exactly one answer, a JSON
// value or an error text; later answers are dropped.
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace velantrix_tavori_lib::shell {

using Answer = std::expected<nlohmann::json, std::string>;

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
    ~Responder() = default;

    void answer(Answer answer) {
        if (auto deliver = std::exchange(deliver_, nullptr)) deliver(std::move(answer));
    }
    void resolve(nlohmann::json value) { answer(std::move(value)); }
    void reject(std::string error) { answer(std::unexpected(std::move(error))); }
    bool answered() const { return !deliver_; }

  private:
    Deliver deliver_;
};

}  // namespace velantrix_tavori_lib::shell
