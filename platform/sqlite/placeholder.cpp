// The SQLite registry store is being written.
