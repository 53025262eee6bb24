#pragma once

#include <QString>
#include <optional>

// Every modal message box of the program goes through here, so that tests can answer
// them without a real dialog.
namespace MessageBox {

inline const QString ProgramTitle = QStringLiteral("TQ-480-VNX");

enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Answer { Ok, Yes, No, Cancel };

class Handler {
public:
    virtual ~Handler() = default;
    // defaultButton: the answer that Enter gives; none names the toolkit's own choice.
    virtual Answer show(
        const QString& text, const QString& title, Buttons buttons, std::optional<Answer> defaultButton)
        = 0;
    // A box whose text is followed by details (a file, a folder, a reason); a handler that
    // keeps no details apart gets them below the text.
    virtual Answer showDetailed(const QString& text, const QString& details, const QString& title)
    {
        return show(text + QStringLiteral("\n\n") + details, title, Buttons::Ok, std::nullopt);
    }
};

// Shows a box without an icon; the title defaults to the program's title.
Answer show(const QString& text, const QString& title = ProgramTitle, Buttons buttons = Buttons::Ok,
    std::optional<Answer> defaultButton = std::nullopt);

// An OK box with details under its text, as the toolkit's informative text shows them.
Answer showDetailed(const QString& text, const QString& details, const QString& title = ProgramTitle);

// Replaces the real boxes (nullptr restores them). The handler is not owned.
void setHandler(Handler* handler);

} // namespace MessageBox
