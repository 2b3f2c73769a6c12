// Themes and the translator.  A theme holds named classes of attribute
// defaults that dialog elements pick with class="..."; the translator maps
// label texts to the texts of the target language.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

class MMSTheme {
public:
    explicit MMSTheme(const std::string &name = "default") : name_(name) {}
    const std::string &getName() const { return name_; }
    // Attribute defaults of a class, null when the theme has no such class.
    const std::map<std::string, std::string> *getClass(const std::string &name) const;
    void setClass(const std::string &name, std::map<std::string, std::string> attrs);

private:
    std::string name_;
    std::map<std::string, std::map<std::string, std::string>> classes_;
};

class MMSThemeManager {
public:
    // Loads "share/themes/<name>/theme.xml" and makes it current; throws
    // MMSThemeManagerError when the file is missing or invalid.
    void setTheme(const std::string &name);
    std::shared_ptr<const MMSTheme> getTheme() const;
    // Parses one theme file; throws MMSThemeManagerError.
    static std::shared_ptr<MMSTheme> loadTheme(const std::string &name, const std::string &path);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const MMSTheme> theme_ = std::make_shared<MMSTheme>();
};

class MMSTranslator {
public:
    // Loads "share/language/<lang>.xml" when present; texts without a
    // translation (or without a file) pass unchanged.
    void setTargetLang(int lang);
    int getTargetLang() const;
    std::string translate(const std::string &text) const;

private:
    mutable std::mutex mutex_;
    int lang_ = 0;
    std::map<std::string, std::string> texts_;
};
