/*
 * Serves a list of byte chunks as one forward-only stream. The constructor adds up the total size,
 * and readData() walks the list by chunk index and offset.
 */
#include "platform/http/one_shot_body_device.h"

#include <cstring>

OneShotBodyDevice::OneShotBodyDevice(QByteArrayList chunks, QObject* parent)
    : QIODevice(parent), m_chunks(std::move(chunks))
{
    for (const QByteArray& chunk : std::as_const(m_chunks))
        m_size += chunk.size();
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 OneShotBodyDevice::bytesAvailable() const
{
    return m_size - m_consumed + QIODevice::bytesAvailable();
}

qint64 OneShotBodyDevice::readData(char* data, qint64 maxSize)
{
    qint64 copied = 0;
    // One read may span chunks: with chunks of 3 and 5 bytes, a read of 6 takes 3 + 3 and leaves
    // the offset at 3. An empty chunk is stepped over.
    while (copied < maxSize && m_chunk < m_chunks.size()) {
        const QByteArray& chunk = m_chunks.at(m_chunk);
        const qint64 n = std::min(maxSize - copied, chunk.size() - m_offsetInChunk);
        std::memcpy(data + copied, chunk.constData() + m_offsetInChunk, size_t(n));
        copied += n;
        m_offsetInChunk += n;
        if (m_offsetInChunk == chunk.size()) {
            // A chunk sent is a chunk released: the photo's bytes need not outlive the upload.
            m_chunks[m_chunk] = QByteArray();
            ++m_chunk;
            m_offsetInChunk = 0;
        }
    }
    m_consumed += copied;
    // -1 means the end, so it is returned only when nothing was copied and everything has been
    // consumed.
    return copied == 0 && m_consumed == m_size ? -1 : copied;
}
