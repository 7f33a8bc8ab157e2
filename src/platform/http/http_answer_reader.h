#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

// Reads one HTTP/1.x answer as its bytes arrive, without a socket: the wire logic of
// SocketUploadReply, so it can be tested and fuzzed on its own.
//
// Strict where a lenient reading could turn a failure into a success (a status is exactly three
// digits, a header line exactly a token, a colon and a value) and bounded in every state: the
// head within kMaxHeadBytes, interim heads included; everything after it (body, chunk sizes and
// trailers) within the body limit, counted before it is parsed. Every step is linear in the bytes
// read, and a body piece that ends a read shares that read's buffer instead of being copied.
class HttpAnswerReader {
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // The network manager's own bound on the header lines of an answer. It also keeps filling a
    // QNetworkReply cheap: each of its header insertions scans the ones before.
    static constexpr qsizetype kMaxHeaderFields = 100;

    enum class Fault { None, Malformed, TooLarge, Truncated };
    struct Field {
        QByteArray name;
        QByteArray value;
    };

    // headRequest: the answer to a HEAD request, which never has a body. maxBodyBytes: the most
    // bytes after the head; zero or less: no limit.
    explicit HttpAnswerReader(bool headRequest = false, qint64 maxBodyBytes = 0);

    // Reads the next bytes and returns the body bytes among them, in order. Bytes after the end
    // of the answer, or after a fault, are ignored.
    QByteArrayList read(QByteArray bytes);
    // The connection closed. True when that ends the answer (one without a length); otherwise the
    // answer is cut short (Fault::Truncated) unless it had ended already.
    bool closeInput();

    bool hasHead() const { return m_headDone; }
    bool isComplete() const { return m_step == Step::Complete; }
    bool hasFailed() const { return m_step == Step::Failed; }
    Fault fault() const { return m_fault; }
    QString errorString() const { return m_errorString; }

    // Of the final (not interim) head.
    int status() const { return m_status; }
    const QByteArray& reason() const { return m_reason; }
    // In the order of their first line; a name sent on several lines is joined with ", ".
    const QList<Field>& fields() const { return m_fields; }
    QByteArray field(QByteArrayView name) const;

private:
    enum class Step {
        Head,
        LengthBody,
        UntilClose,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        Complete,
        Failed
    };

    // Takes one step; false when it needs more bytes or the answer ended.
    bool step(QByteArrayList& body);
    bool readHead();
    bool parseStatusLine(QByteArrayView line);
    bool parseFields(QByteArrayView block);
    bool chooseFraming();
    bool readChunkSize();
    bool readTrailer();
    // The end of the line that starts at the read position (index of its CR), or -1; fails the
    // answer when a line longer than maxLength has no end yet.
    qsizetype lineEnd(qsizetype maxLength, const char* what);
    // The next `length` unread bytes as a body piece, shared when they end the buffer.
    QByteArray takePiece(qsizetype length);
    void consume(qsizetype length);
    // True when the bytes after the head, counted and announced, stay within the limit.
    bool fitsBody(qint64 more);
    bool fail(Fault fault, const QString& text);

    qsizetype unread() const { return m_input.size() - m_pos; }

    bool m_headRequest;
    qint64 m_maxBodyBytes;
    Step m_step = Step::Head;
    Fault m_fault = Fault::None;
    QString m_errorString;

    QByteArray m_input;
    qsizetype m_pos = 0;  // the first unread byte of m_input
    qsizetype m_scan = 0; // where the search for a line's end resumes, relative to m_pos
    qsizetype m_headBytes = 0;
    qint64 m_bodyBytes = 0; // read after the head
    qint64 m_remaining = 0; // of the declared length or of the current chunk
    qsizetype m_trailerBytes = 0;

    bool m_headDone = false;
    int m_status = 0;
    QByteArray m_reason;
    QList<Field> m_fields;
    QHash<QByteArray, qsizetype> m_fieldIndex; // lower-case name to index in m_fields
};
