{ print toupper($1), tolower($0) }
