#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// One stored OSD string, edited as a list of tokens. Each token keeps the text the
// Serial String box shows for it next to the bytes the device receives for it; the
// text is never parsed back into bytes. Display texts are Latin-1, one byte per character.
// Slots are numbered 1 to 200 as the file format and the device stream count them;
// index 0 of the arrays is never used.
struct StoredString {
    static constexpr int SlotCount = 200;
    static constexpr int MaxBytes = 255;
    static constexpr int MaxTextLength = 32767;

    std::array<QByteArray, SlotCount + 1> TextTokens;
    std::array<QByteArray, SlotCount + 1> ByteTokens;
    quint8 ByteCount = 0;
    qint16 TextLength = 0;
    quint8 NextToken = 1;
    QString Title;
    qint32 Delay = 0;

    // Requires NextToken <= 200; callers check canAppend() first.
    void AppendToken(const QByteArray& text, const QByteArray& bytes);
    void RemoveLastToken();
    QByteArray RenderTokens() const;
    QString LengthCaption() const;

    // Whether one more token of these sizes keeps the record inside its limits.
    bool canAppend(qsizetype textLength, qsizetype byteLength) const;
    int tokenCount() const { return NextToken - 1; }
    // The bytes the device receives: ByteTokens 1 to NextToken - 1 joined.
    QByteArray bytes() const;
    // Empties every slot and counter; Title stays.
    void clear();
    // True when the record holds together: NextToken is 1 to 201; slots 1 to NextToken - 1
    // hold a text and bytes and the later slots are empty; ByteCount and TextLength are
    // the sums of those slots; and no token text holds a carriage return or line feed.
    bool isConsistent() const;

    bool operator==(const StoredString&) const = default;
};
