#pragma once

class Recordset;

// A fabric's performance rows (tbl织物性能, by 名称) and its 规格 rows
// (tbl面料规格, by 面料名称) belong together by the fabric's name: deleting a row on one
// side deletes the other side's rows of that name. Each delete is whole: the other side's
// rows and the current row go in one transaction (the caller's, or one of its own), each
// with its history (删除), or nothing goes. A name without a value stands for the empty
// text (the rows named "" go, not the rows without a name).
//
// Each deletes the current row of rs and leaves rs where Recordset::Delete leaves it.
// Throws DbError (Recordset::NoCurrentRecordText without a current row); the database
// and rs are then as before, and when the commit itself failed rs holds the rows read
// again, standing where the deleted row stood.

// The current row of a recordset over tbl织物性能, with the 规格 rows of its 名称.
void DeletePerformanceRecord(Recordset& rs);
// The current row of a recordset over tbl面料规格, with the performance rows of its 面料名称.
void DeleteParticularsRecord(Recordset& rs);
// The current row alone (a record window without rows elsewhere).
void DeleteCurrentRecord(Recordset& rs);
