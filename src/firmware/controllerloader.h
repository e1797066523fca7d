#pragma once

#include "loaderdialogue.h"

// The longest image the controller takes.
inline constexpr qsizetype ControllerImageLimit = 256000;

// An upload to the controller's loader on its USB port. "#100\r" asks the running program
// to reset ("Resetting..."); "{" wakes the loader, which asks for the file with 0x15. The
// image goes in 128-byte blocks (0x01, block number, its complement, the data, the sum of the
// data), each answered 0x06, and 0x04 ends the transfer.
class ControllerLoaderDialogue final : public LoaderDialogue
{
public:
    static constexpr int BlockSize = 128;
    static constexpr int ResetAttempts = 5;
    // "{" goes every 100 ms: the loader has a minute to wake.
    static constexpr int WakeUpAttempts = 600;
    static constexpr int StartPolls = 10;
    static constexpr int AnswerPolls = 10;

    ControllerLoaderDialogue(const QByteArray &image, const QString &portName,
                             const QString &fileName);

    LoaderStep start() override;
    void abandon(const QString &reason) override;

    // The image filled up with 0x1A to whole blocks; an image of whole blocks gets one block
    // of fill more.
    static QByteArray filledImage(const QByteArray &image);
    int blockCount() const { return int(m_filled.size() / BlockSize); }
    // Block n, from 1, as it goes on the wire.
    QByteArray block(int n) const;

private:
    enum class Stage {
        ResetSent,
        ResetRead,
        Settling,
        WakeUpSent,
        StartPolled,
        BeforeFirstBlock,
        AwaitingAnswer,
        Saving,
        Rescuing,
    };

    LoaderStep proceed() override;
    LoaderStep sendReset();
    LoaderStep checkReset();
    LoaderStep showResetDone();
    LoaderStep sendWakeUp();
    LoaderStep checkWakeUp();
    LoaderStep pollStart();
    LoaderStep checkStart();
    LoaderStep sendBlock();
    LoaderStep checkAnswer();
    LoaderStep saveAndEnd();

    QByteArray m_filled;
    qsizetype m_imageSize;
    QString m_portName;
    QString m_fileName;
    Stage m_stage = Stage::ResetSent;
    QByteArray m_rx;
    QString m_baseText;
    int m_attempts = 0;
    bool m_startSeen = false;
    int m_block = 0;
};
