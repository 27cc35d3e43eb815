#pragma once

#include <QString>
#include <functional>

namespace qv {

// Shows the platform's error box; tests capture the text instead of blocking on it.
class ErrorPresenter {
public:
    using Handler = std::function<void(const QString &boxText)>;

    // Box text is the message with the full stop rule applied.
    static void show(const QString &message);
    // nullptr restores the real box.
    static void setHandler(Handler handler);

    // Runs one command: a platform error ends it and is shown; returns false then.
    static bool run(const std::function<void()> &command);
};

} // namespace qv
