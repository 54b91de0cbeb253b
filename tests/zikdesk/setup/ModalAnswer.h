#pragma once

// For tests without the main window: answers the next modal dialog of a type as soon as it shows, as the user
// would, from inside its event loop. The answer accepts or rejects the dialog itself.

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

namespace SetupPageTest
{

template <typename D>
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(D &)> answer) : m_Answer(std::move(answer))
    {
        m_Timer.setInterval(0);
        QObject::connect(&m_Timer, &QTimer::timeout, &m_Timer,
                         [this]
                         {
                             if (auto *dialog = dynamic_cast<D *>(QApplication::activeModalWidget()))
                             {
                                 m_Timer.stop();
                                 m_Answered = true;
                                 m_Answer(*dialog);
                             }
                         });
        m_Timer.start();
    }
    bool Answered() const { return m_Answered; }

private:
    std::function<void(D &)> m_Answer;
    QTimer m_Timer;
    bool m_Answered = false;
};

} // namespace SetupPageTest
