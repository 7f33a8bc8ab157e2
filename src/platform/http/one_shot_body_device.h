#pragma once

#include <QByteArrayList>
#include <QIODevice>

// A request body that can be read once and never rewound. Handed to the network manager in
// place of a byte array, it stops Qt from silently sending a request a second time when a
// connection closes before the answer: the reply fails instead (ContentReSendError). The
// chunks are implicitly shared, so a photo travels without being copied into one body.
class OneShotBodyDevice : public QIODevice {
    Q_OBJECT
public:
    explicit OneShotBodyDevice(QByteArrayList chunks, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 size() const override { return m_size; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArrayList m_chunks;
    qint64 m_size = 0;
    qint64 m_consumed = 0;
    qsizetype m_chunk = 0;
    qint64 m_offsetInChunk = 0;
};
