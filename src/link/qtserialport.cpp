#include "qtserialport.h"

#include "clock.h"
#include "devicelink.h"

QtSerialPort::QtSerialPort(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
    connect(&m_port, &QSerialPort::readyRead, &m_clock, &Clock::wake, Qt::QueuedConnection);
}

void QtSerialPort::setPortName(const QString &name)
{
    m_port.setPortName(name);
}

QString QtSerialPort::portName() const
{
    return m_port.portName();
}

void QtSerialPort::setBaudRate(std::int32_t baud)
{
    m_port.setBaudRate(baud);
}

std::int32_t QtSerialPort::baudRate() const
{
    return m_port.baudRate();
}

bool QtSerialPort::open()
{
    if (m_port.isOpen())
        return true;
    m_error.clear();
    m_accessDenied = false;
    if (m_port.open(QIODevice::ReadWrite))
        return true;
    m_accessDenied = m_port.error() == QSerialPort::PermissionError;
    m_error = m_port.errorString();
    return false;
}

void QtSerialPort::close()
{
    m_port.close();
}

bool QtSerialPort::isOpen() const
{
    return m_port.isOpen();
}

QString QtSerialPort::errorString() const
{
    return m_error;
}

bool QtSerialPort::accessDenied() const
{
    return m_accessDenied;
}

void QtSerialPort::writeByte(std::uint8_t byte)
{
    const char c = char(byte);
    m_port.write(&c, 1);
    m_port.flush();
}

void QtSerialPort::writeBytes(const QByteArray &bytes)
{
    m_port.write(bytes);
    m_port.flush();
}

void QtSerialPort::writeText(const QString &text)
{
    for (const QChar ch : text)
        writeByte(std::uint8_t(ch.unicode() & 0xFF));
}

QByteArray QtSerialPort::readAll()
{
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // A device that vanished (unplugged, or the far end of a pseudo-terminal closed) keeps
    // raising errors while the port stays open; close it so the program sees it is gone.
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) &&
        m_port.isOpen()) {
        qCWarning(lcLink) << "serial port" << m_port.portName() << "lost:" << m_port.errorString();
        m_error = m_port.errorString();
        m_port.close();
        reportLost();
        QMetaObject::invokeMethod(&m_clock, &Clock::wake, Qt::QueuedConnection);
    }
}
